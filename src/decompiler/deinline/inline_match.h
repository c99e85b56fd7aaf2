// A window of caller code found to be an inlined copy of a small function's
// body, with the argument of every parameter.
#pragma once

#include <cstdint>
#include <vector>

#include "decompiler/bytecode/bytecode.h"

namespace mordwyn::decompiler::deinline {

// Register and upvalue operands are one byte: a rewrite whose call would
// need a frame of more registers, or an upvalue index beyond this, is not
// made.
inline constexpr int kMaxFrameRegisters = 255;
inline constexpr int kMaxUpvalueIndex = 255;

// The argument of one callee parameter.
struct ParamArg {
  bool isConst = false;
  int reg = 0;        // caller register holding it, when not a constant
  bytecode::Constant constVal;  // when isConst
};

struct InlineMatch {
  int caller = 0;
  int callee = 0;
  int startPC = 0;  // first caller instruction of the window
  int exitPC = 0;   // where the caller resumes, or its code size when the window ends it
  std::vector<ParamArg> paramArgs;
  int nrets = 0;     // 0 or 1
  int destReg = -1;  // caller register receiving the result, -1 for none
  std::int64_t callLine = 0;
  int specificity = 0;  // table-template values that matched
};

}  // namespace mordwyn::decompiler::deinline
