// What the statement block and translation need of the function being
// emitted.
//
// The function state (names, modes, shared counters, the bookkeeping of one
// emission attempt) lives in the function core above this folder, and
// translation and the driver above that call into the block. The block sees
// the function only through this class, so the folder graph stays acyclic:
// it holds what stays fixed while the function is emitted (its frame), what
// the emission accumulates (its ledger) and the registers its statements
// assign, and it reaches the names through the names service. The function
// core's record derives from it; the tests of this folder use a small fake
// that fills a frame by hand.
//
// Everything here belongs to one emission on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/emission_mode.h"
#include "decompiler/expr/function_ledger.h"
#include "decompiler/expr/name_service.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/text/closure_debug_hint.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

class FoldingIndex;

// The most locals a Luau function may declare.
inline constexpr int localBudget = 200;

// What stays fixed while one function is emitted.
struct FunctionFrame {
  const bytecode::Proto* proto = nullptr;
  // The prototype's flow facts, shared by every attempt and never changed.
  const flow::Facts* flow = nullptr;
  // The request's prototypes (the children of closures).
  std::span<const bytecode::Proto> protos;
  // This is the script's main function.
  bool main = false;
  EmissionMode mode = EmissionMode::normal;
  // Output is laid out on the bytecode's recorded source lines.
  bool exact = false;
  // The bytecode uses Roblox's opcode encoding (jump targets).
  bool roblox = false;
  // The generated-name prefix ("r", or "_r" while a constant would clash).
  std::string prefix = "r";
  // Added to a register index in every generated register name.
  int base = 0;
  // The table that holds the registers in modes table and dispatch: the
  // prefix and "_registers", numbered when a binding reads an enclosing
  // function's table of that name.
  std::string registers = "r_registers";
  // Registers held in one-element tables; every register in dispatch mode.
  flow::RegMask boxed;
};

class FunctionContext {
 public:
  FunctionContext(const FunctionContext&) = delete;
  FunctionContext& operator=(const FunctionContext&) = delete;

  // --- The frame -------------------------------------------------------------
  const bytecode::Proto& proto() const { return *frame_.proto; }
  const flow::Facts& flowFacts() const { return *frame_.flow; }
  // A prototype of the request by index, or null outside the list.
  const bytecode::Proto* protoAt(long long index) const;
  bool isMain() const { return frame_.main; }
  EmissionMode mode() const { return frame_.mode; }
  bool normalMode() const { return frame_.mode == EmissionMode::normal; }
  bool dispatch() const { return frame_.mode == EmissionMode::dispatch; }
  bool exactMode() const { return frame_.exact; }
  bool robloxEncoding() const { return frame_.roblox; }
  const std::string& prefix() const { return frame_.prefix; }
  std::string registersTable() const { return frame_.registers.empty() ? frame_.prefix + "_registers" : frame_.registers; }
  int base() const { return frame_.base; }
  bool isBoxed(int reg) const { return frame_.boxed.has(reg); }
  const flow::RegMask& boxed() const { return frame_.boxed; }
  // r itself when it lies in the frame; otherwise the DecompileError
  // "Invalid register %d (stack size %d)". (`register` in the function state.)
  // Asked for nearly every operand and definition: the check is inline.
  Result<int> checkRegister(int r) const {
    if (r >= 0 && r < frame_.proto->stackSize) return r;
    return invalidRegister(r);
  }
  // name is the prefix followed by decimal digits and nothing else.
  bool isGeneratedReg(std::string_view name) const;
  // The prototype has a source line for every code word.
  bool hasLineInfo() const {
    const bytecode::Proto& p = proto();
    return !p.lineInfo.empty() && p.lineInfo.size() == p.code.size();
  }
  // The raw source line of a position, 0 when it has none.
  int lineAt(int pc) const {
    const bytecode::Proto& p = proto();
    if (pc < 0 || static_cast<std::size_t>(pc) >= p.lineInfo.size()) return 0;
    return static_cast<int>(p.lineInfo[static_cast<std::size_t>(pc)]);
  }
  // The exact-line tags of this function's text (exact mode with line info).
  text::ExactLineTags exactLineTags() const { return text::ExactLineTags(exactMode(), hasLineInfo()); }
  // The tag of source line n, or of position pc's line; "" where none is due.
  std::string exactLineTag(std::int64_t n) const { return exactLineTags().tag(n); }
  std::string exactLineTagAt(int pc) const { return exactLineTag(lineAt(pc)); }
  // The jump target of a jump or test instruction of this prototype.
  int target(const bytecode::Instruction& ins) const;

  // --- Names -------------------------------------------------------------------
  // InternalFault when the owner attached no names service (a bug).
  NameService& names() { return attachedNames(); }
  const NameService& names() const { return attachedNames(); }
  // The text a read of register r gives: its name, "[1]" after a boxed one;
  // fails as checkRegister does.
  Result<std::string> readText(int r) const;
  // The same text shared: an unboxed register's read takes the names
  // service's own copy instead of a new buffer.
  Result<SharedText> readShared(int r) const;

  // --- What the emission accumulates --------------------------------------------
  FunctionLedger& ledger() { return ledger_; }
  const FunctionLedger& ledger() const { return ledger_; }
  // Marks the helper local `word` ("list", "multi", "args") as used and gives
  // its name.
  std::string helper(std::string_view word);
  // How many more extra locals (snapshots, discards, fresh values) fit.
  int snapshotRoom() const;
  void addSnapshot() { ledger_.addSnapshot(); }
  void addClosureHint(text::ClosureDebugHint hint) { ledger_.addClosureHint(std::move(hint)); }
  // Registers the statement blocks have assigned.
  bool isAssigned(int reg) const { return assigned_.has(reg); }
  void markAssigned(int reg) { assigned_.add(reg); }
  // For a register value that closures capture by value: the position of the
  // last such closure, keyed by the definition's position and the register.
  std::optional<int> valCaptureDefCap(int defPC, int reg) const;

  // The statement block's forward lookups over this function's code,
  // prepared on first use from the frame, or taken from the shared slot.
  const FoldingIndex& folding() { return folding_ ? *folding_ : prepareFolding(); }

 protected:
  // The owner attaches its names service before anything asks for names.
  explicit FunctionContext(FunctionFrame frame);
  ~FunctionContext();
  void attachNames(NameService& names) { names_ = &names; }
  // The creation step that finds the by-value captures (see valCaptureDefCap)
  // records each here; a later closure of the same definition wins.
  void recordValCapture(int defPC, int reg, int closurePC);
  FunctionFrame& frameForSetup() { return frame_; }
  // The index depends only on the prototype, its facts, the request's
  // prototypes and the opcode encoding: contexts that share those may share
  // it through slot.
  void shareFolding(std::shared_ptr<std::shared_ptr<const FoldingIndex>> slot) { foldingSlot_ = std::move(slot); }

 private:
  NameService& attachedNames() const;
  Result<int> invalidRegister(int r) const;
  const FoldingIndex& prepareFolding();

  FunctionFrame frame_;
  NameService* names_ = nullptr;
  FunctionLedger ledger_;
  flow::RegMask assigned_;
  std::unordered_map<flow::CoveredKey, int, flow::CoveredKeyHash> valCaptureDefCap_;
  std::shared_ptr<const FoldingIndex> folding_;
  std::shared_ptr<std::shared_ptr<const FoldingIndex>> foldingSlot_;
};

}  // namespace mordwyn::decompiler::expr
