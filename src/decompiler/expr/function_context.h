// What the statement block and translation need of the function being
// emitted.
//
// The function state (names, modes, shared counters, the bookkeeping of one
// emission attempt) lives with the driver, which itself calls into the block
// and translation. Those see the function only through this interface, so the
// folder graph stays acyclic: the driver's function record implements it, and
// the tests of this folder use a small fake.
//
// Everything here belongs to one emission on one thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/emission_mode.h"
#include "decompiler/text/closure_debug_hint.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

struct facts;
class foldingIndex;

class FunctionContext {
 public:
  virtual ~FunctionContext() = default;

  // --- The prototype and its analyses -------------------------------------
  virtual const Proto& proto() const = 0;
  // The prototype's flow facts, shared by every attempt and never changed.
  virtual const facts& flowFacts() const = 0;
  // A prototype of the request by index (children of closures), or null
  // when the index is outside the list.
  virtual const Proto* protoAt(long long index) const = 0;
  // This is the script's main function.
  virtual bool isMain() const = 0;

  // --- Mode and emitter options -------------------------------------------
  // The emission mode is normal (not table and not dispatch).
  virtual bool normalMode() const = 0;
  // The function is emitted in the dispatch form.
  virtual bool dispatch() const = 0;
  // Output is laid out on the bytecode's recorded source lines.
  virtual bool exactMode() const = 0;
  // The generated-name prefix ("r", or "_r" while a constant would clash).
  virtual const std::string& prefix() const = 0;
  // Added to a register index in every generated register name.
  virtual int base() const = 0;
  virtual bool isBoxed(int reg) const = 0;

  // --- Registers and names -------------------------------------------------
  // r itself when it lies in the frame; otherwise the DecompileError
  // "Invalid register %d (stack size %d)". (`register` in the function state.)
  virtual Result<int> checkRegister(int r) const = 0;
  // The text a read of register r gives (its name, "[1]" after a boxed one);
  // fails as checkRegister does.
  virtual Result<std::string> readText(int r) const = 0;
  // Marks the helper local `word` ("list", "multi", "args") as used and gives
  // its name.
  virtual std::string helper(std::string_view word) = 0;
  // The source name the local-variable records give register r at pc, "" when none.
  virtual std::string locVarNameAt(int r, int pc) const = 0;
  // The source name register r has right after a value with these last and
  // first positions and effect positions is written to it, "" when none.
  virtual std::string locVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const = 0;
  // name is the prefix followed by decimal digits and nothing else.
  virtual bool isGeneratedReg(std::string_view name) const = 0;

  // --- Source lines ----------------------------------------------------------
  // The prototype has a source line for every code word.
  virtual bool hasLineInfo() const = 0;
  // The raw source line of a position, 0 when it has none.
  virtual int lineAt(int pc) const = 0;
  // The jump target of a jump or test instruction of this prototype.
  virtual int target(const Instruction& ins) const = 0;

  // --- Shared counters and bookkeeping ---------------------------------------
  // How many more extra locals (snapshots, discards, fresh values) fit.
  virtual int snapshotRoom() const = 0;
  // Counts one extra local against snapshotRoom.
  virtual void addSnapshot() = 0;
  virtual bool isAssigned(int reg) const = 0;
  virtual void markAssigned(int reg) = 0;
  virtual void addClosureHint(closureDebugHint hint) = 0;
  // For a register value that closures capture by value: the position of the
  // last such closure, keyed by the definition's position and the register.
  virtual std::optional<int> valCaptureDefCap(int defPC, int reg) const = 0;

  // --- Fresh names past the frame ---------------------------------------------
  // The current sequence number of fresh names; advanceDeadRegSeq adds one.
  virtual int deadRegSeq() const = 0;
  virtual void advanceDeadRegSeq() = 0;
  // A name no allocated name may take (reserved, global, binding) or one
  // already handed out.
  virtual bool nameTaken(std::string_view name) const = 0;
  virtual void recordUsedName(std::string name) = 0;

  // --- Services of the driver for structuring and the dispatch form --------
  // The defaults fail: only a function the driver emits can give them.
  // The Luau text of constant `index` of this prototype.
  virtual Result<std::string> constantLiteral(long long index) const;
  // The method name of a NAMECALL of this prototype.
  virtual Result<std::string> methodName(const Instruction& ins) const;
  // The source name of fixed parameter j.
  virtual std::string parameterName(int j) const;
  // The statement lines of [start, stop): one instruction, or a closure with
  // its CAPTUREs, walked on its own (no loops, no join, depth 0).
  virtual Result<Lines> walkSingle(int start, int stop);

  // A new name past the frame: prefix + (base + StackSize + n) for the first
  // free n of the sequence; recorded as used. Never fails.
  std::string freshDeadRegName();

  // The statement block's forward lookups over this function's code,
  // prepared on first use from flowFacts(), proto(), protoAt() and target().
  const foldingIndex& folding();

 private:
  std::shared_ptr<const foldingIndex> folding_;
};

}  // namespace mordwyn::decompiler
