// The traces an optimisation level leaves in bytecode, collected in one pass
// over every prototype.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/decoded_program.h"

namespace mordwyn::decompiler::deinline {

struct OptimizeSignals {
  bool usesFenv = false;              // 0: getfenv or setfenv is named
  bool hasO1Opcode = false;           // 1: an opcode only -O1 and above write
  bool newClosureNoUpvals = false;    // 2: NEWCLOSURE of a function without upvalues
  bool mainImmutableClosure = false;  // 3: NEWCLOSURE in main, outside back jumps, capturing values only
  bool unwrittenGlobalRead = false;   // 4: GETGLOBAL of a name no SETGLOBAL writes
  bool builtinCallNoFastcall = false; // 5: a builtin called through a plain CALL
  bool lineBeforeDefined = false;     // 6: a line before its function's lineDefined

  // Only -O0 code looks like this. Signal 3 alone proves nothing: -O1 also
  // writes such a closure inside a loop that leaves no back jump (a folded
  // `until true`), and -O2 inside a loop it unrolled.
  bool isDefiniteO0() const {
    return !usesFenv && !hasO1Opcode && !lineBeforeDefined &&
           (newClosureNoUpvals || unwrittenGlobalRead || builtinCallNoFastcall);
  }
};

// `program` is `bytecode` decoded. None unless it decoded completely (and
// holds a prototype): undecodable code shows no level.
std::optional<OptimizeSignals> scanOptimizeSignals(const bytecode::Bytecode& bytecode, const bytecode::DecodedProgram& program);

struct ImportPath {
  std::string_view first;  // the first name
  std::string dotted;      // every name joined with "."
};

// The names of a GETIMPORT path word, when each resolves to a string constant.
std::optional<ImportPath> importGlobalPath(std::uint32_t path, const bytecode::Proto& proto);

// The NEWCLOSURE at `closureIndex` of main's order captures only values.
bool isMainImmutableClosure(const bytecode::InstructionMap& insts, const std::vector<int>& order, std::size_t closureIndex,
                            const bytecode::Proto& child);

}  // namespace mordwyn::decompiler::deinline
