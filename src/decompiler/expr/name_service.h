// The names of the function being emitted: the names its registers and
// parameters are written with, the source names its local-variable records
// give them, and the new names a walk hands out.
//
// The function core's naming (register names from the debug records, the names in
// use and the names no local may take) implements it; the tests of this
// folder and of structuring use small fakes. Every operation belongs to one
// emission on one thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "decompiler/expr/shared_text.h"

namespace mordwyn::decompiler::expr {

class NameService {
 public:
  virtual ~NameService() = default;

  // The name register r is written with (`name`): its source name in normal
  // mode when it has one, else its generated form. Fails with the
  // DecompileError "Invalid register %d (stack size %d)" for a register
  // outside the frame.
  virtual Result<std::string> registerName(int r) const = 0;
  // The same name as a shared text, for the Values that read the register.
  virtual Result<SharedText> registerText(int r) const {
    MORDWYN_ASSIGN_OR_RETURN(std::string name, registerName(r));
    return SharedText(std::move(name));
  }
  // The name of fixed parameter j (`parameter`), in every mode. Never fails.
  virtual std::string parameterName(int j) const = 0;

  // The source name the local-variable records give register r at pc, ""
  // when none.
  virtual std::string locVarNameAt(int r, int pc) const = 0;
  // The source name register r has right after a value with these last and
  // first positions and effect positions is written to it, "" when none.
  virtual std::string locVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const = 0;
  // Whether those names are there, for the many callers that only ask that.
  virtual bool hasLocVarNameAt(int r, int pc) const { return !locVarNameAt(r, pc).empty(); }
  virtual bool hasLocVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const {
    return !locVarNameAtDef(r, last, origin, effects).empty();
  }

  // A unique local name made from a source name, "" when the name cannot be
  // used; recorded as used.
  virtual std::string allocDebugName(std::string_view name) = 0;
  // A new name past the frame: the prefix and (base + stackSize + n) for the
  // first free n of the function's sequence; recorded as used.
  virtual std::string freshDeadRegName() = 0;

  // For the length of a loop body: register r takes the source name its
  // records give it at pc, unless it has a source name already or none is
  // usable; true when it took one. forgetLoopVariable takes it back.
  virtual bool nameLoopVariable(int r, int pc) = 0;
  virtual void forgetLoopVariable(int r) = 0;
};

}  // namespace mordwyn::decompiler::expr
