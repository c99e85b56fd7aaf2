// The statement block: the statement builder of one region of a function.
//
// Translation hands every computed Value to the block as the new content of
// a register and asks it for the Values of the registers an instruction
// reads. The block keeps written-but-unread Values pending, folds a pending
// Value into the one expression that reads it when that keeps the program's
// meaning, writes the others out as statements first, and keeps the side
// effects of everything it writes in program order:
//   - a Value is folded only when the effects of the consumer stay in
//     increasing order and no other pending Value has an effect at or after
//     their start (take);
//   - before a statement with effects is written, every pending Value with an
//     earlier first effect is written (statementAtBounds, flush);
//   - a Value whose registers are overwritten while it has effects becomes a
//     statement; only effect-free Values are ever dropped.
// Every choice among several pending Values orders them by pendingOrderKey,
// then by register, never by the iteration order of the map.
//
// It also places the blank-line and exact-line markers in front of its
// statements. One block serves one region walk (statementLevel) or one trial
// translation (a scratch block); it belongs to one thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "decompiler/expr/effect_list.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/expr/pending_values.h"
#include "decompiler/expr/inline_list.h"
#include "decompiler/expr/value.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

// A by-value capture snapshot that a later closure of the same stretch of
// statements may reuse for the same register.
struct ValSnapshot {
  std::string name;
  // The prototype of the closure the snapshot holds, when it is known.
  std::optional<int> proto;
};

// The first effect of a Value when it has effects, else its origin.
int pendingOrderKey(const Value& v);

// Operator nesting from which a Value is no longer folded into its consumer.
inline constexpr int kMaxFoldDepth = 31;

class Block {
 public:
  // A block of fn for [startPC, endPC) (0 and 0 for a scratch block);
  // statementLevel for the block of a region walk.
  Block(FunctionContext& fn, int startPC, int endPC, bool statementLevel);

  // --- What the block holds -----------------------------------------------------
  // The statements written so far, one text line per entry, markers included.
  const text::Lines& lines() const { return lines_; }
  // The lines, leaving the block with none (the walk is done with it).
  text::Lines takeLines() { return std::exchange(lines_, {}); }
  // The highest source line a statement written since the last raw text
  // covers; 0 when none.
  int lastLine() const { return lastLine_; }
  // No lines and no pending values.
  bool empty() const { return lines_.empty() && pending_.empty(); }
  // An open result list is pending or packed (see variableStart).
  bool hasOpenList() const { return variableStart() >= 0; }
  // First register of the open result list (pending or packed), -1 when none.
  int variableStart() const { return openMulti_ >= 0 ? openMulti_ : openTail_; }
  // The pending value of register reg, null when it has none.
  const Value* pendingAt(int reg) const;
  bool hasPending(int reg) const { return pending_.contains(reg); }
  // The registers that hold pending values, in increasing order.
  std::vector<int> pendingRegisters() const;
  // reg was loaded with nil and must stay a named local.
  bool isPinned(int reg) const { return pinned_.has(reg); }

  // --- Pending values handled from outside ----------------------------------------
  // Makes v the pending value of reg as it is, without the checks and writes
  // of define: a value taken out to be read once more (the base of a field
  // update), or the seed of a trial translation.
  void keepPending(int reg, Value v) { pending_.insert_or_assign(reg, std::move(v)); }
  // The pending value of reg, no longer pending; nothing when it has none.
  std::optional<Value> takePending(int reg);
  // The pending value of reg when it holds an open table constructor, for
  // the store that fills the constructor; null otherwise.
  Value* pendingTable(int reg);

  // --- Value snapshots of by-value captures -------------------------------------------
  // The snapshot a closure of this stretch of statements took of reg, null
  // when none; a later closure may reuse it.
  const ValSnapshot* snapshotOf(int reg) const;
  void keepSnapshot(int reg, ValSnapshot s) { valSnapshots_[reg] = std::move(s); }
  void dropSnapshot(int reg) { valSnapshots_.erase(reg); }

  // What the block holds at one point, for an attempt that may be refused:
  // the count of its lines (they are only ever appended) and a copy of the
  // rest of its state. Pending values share their open constructors with the
  // copy, which the owner clones before it changes one.
  struct SavePoint {
    std::size_t lines = 0;
    int lastLine = 0;
    PendingValues pending;
    flow::RegMask pinned;
    std::unordered_map<int, ValSnapshot> valSnapshots;
    int openMulti = -1;
    int openTail = -1;
  };
  SavePoint save() const;
  // Back to what the block held at `p`, which an earlier save of this block
  // gave.
  void restore(SavePoint p);

  // --- Raw text and lines ---------------------------------------------------
  // emitRaw appends text split at line feeds and changes nothing else; emit
  // and emitLines (text the block did not build: break, flags, nested
  // statements) first reset the last line and drop the value snapshots.
  void emitRaw(std::string_view text);
  void emit(std::string_view text);
  void emitLines(const text::Lines& more);
  // The same for lines the caller is done with: they move instead of being copied.
  void emitLines(text::Lines&& more);
  // The pc's recorded line when the function has one for every code word,
  // it is 1 or more and (outside the main function) not above lineDefined;
  // else 0.
  int validSourceLine(int pc) const;
  std::pair<int, int> lineRange(int first, int last, bool usePCs, std::span<const int> effects) const;
  void emitLineGap(int lo, int hi);

  // --- Reads -----------------------------------------------------------------
  Result<Value> read(const Operand& op);
  bool inlinable(const Operand& op, const Value& v, std::span<const Operand> ops, const flow::RegMask& liveAllowed);
  // The operand, read and not folded, is a box or register-table slot that
  // an open capture reaches: its text reads the slot where it stands among
  // the operands, so take orders it there at the consumer's pc.
  bool readsWhereWritten(const Operand& op) const;
  Result<std::vector<Value>> take(std::span<const Operand> ops, const EffectList& ownEffects = {},
                                  bool keepTable = false, const EffectList& priorEffects = {},
                                  const flow::RegMask& protectedRegs = {}, const flow::RegMask& liveAllowed = {});
  Status flushReaders(int start, int count);
  // The pending registers (of single values) whose registers meet
  // [start, start + count), in increasing order.
  RegisterList covering(int start, int count) const;

  // --- Writes ------------------------------------------------------------------
  // The value moves into the block: each define hands it on once less.
  Status define(int start, Value&& v, int pc);
  Status define(int start, const Value& v, int pc) { return define(start, Value(v), pc); }
  Status assign(int start, Value v, const EffectList& effects);
  Status assignAndTrackTail(int start, Value v, const EffectList& effects);
  // Writes out the pending value of reg (InternalFault when it has none).
  Status flush(int reg);
  Status flushBefore(int pc);
  Status flushBeforeLine(int pc);
  Status flushBeforeOrdered(int bound, int pc);
  Status flushAll();
  Status finishReturnAt(std::string_view text, const EffectList& effects, int first, int last);
  Status statementAtBounds(std::string_view text, const EffectList& effects, int first, int last, bool usePCs,
                           int startLine, int endLine);
  Status statement(std::string_view text, const EffectList& effects) {
    return statementAtBounds(text, effects, 0, 0, false, 0, 0);
  }
  Status statementAt(std::string_view text, const EffectList& effects, int first, int last) {
    return statementAtBounds(text, effects, first, last, true, 0, 0);
  }
  // The same for a text the caller is done with (a std::string rvalue): a
  // text of one line moves into the block instead of being copied.
  template <class S>
    requires std::same_as<S, std::string>
  Status statementAtBounds(S&& text, const EffectList& effects, int first, int last, bool usePCs, int startLine,
                           int endLine) {
    return ownedStatementAtBounds(text, effects, first, last, usePCs, startLine, endLine);
  }
  template <class S>
    requires std::same_as<S, std::string>
  Status statement(S&& text, const EffectList& effects) {
    return ownedStatementAtBounds(text, effects, 0, 0, false, 0, 0);
  }
  template <class S>
    requires std::same_as<S, std::string>
  Status statementAt(S&& text, const EffectList& effects, int first, int last) {
    return ownedStatementAtBounds(text, effects, first, last, true, 0, 0);
  }

  // --- Folding across source lines ---------------------------------------------
  bool canInlineAcrossLines(int reg, const Value& v, int line, int pc);
  bool mustFlushBeforeLine(int reg, const Value& v, int line, int pc);
  bool hasPendingTableStore(int reg, int pc);
  bool storeFollowsWithoutStatement(int pc, int store);
  // The one position after v's last change that reads register reg as v;
  // nothing when there are several or none.
  std::optional<int> singleUseAfter(const Value& v, int reg);

 private:
  // read into v, a default Value (partly filled on an error).
  Status readInto(const Operand& op, Value& v);
  // Writes out what must precede a statement with these effects and its
  // line marker.
  Status prepareStatement(const EffectList& effects, int first, int last, bool usePCs, int startLine, int endLine);
  // Appends a statement's text, after prepareStatement.
  void emitStatementText(std::string_view text);
  // statementAtBounds for a text it may take (left in an unspecified state).
  Status ownedStatementAtBounds(std::string& text, const EffectList& effects, int first, int last, bool usePCs,
                                int startLine, int endLine);
  void reserveLines();
  // Some line of the block is a statement, not a marker.
  bool hasStatementLine() const;
  void dropSnapshots(int start, int width, bool fromStartUp);
  bool hasRoom() const { return fn_.snapshotRoom() > 0; }
  bool plain(const Value& v) const { return v.width == 1 && fn_.normalMode() && !fn_.dispatch(); }
  // What canInlineAcrossLines finds for a pending value that does not depend
  // on the consumer's position: whether a debug name covers the value, its
  // one later use, and the checks from that use on (kept unless they read
  // the block's pending values). A value is known by the fields those
  // checks read of it.
  struct AcrossLinesAnswer {
    enum Tail : std::uint8_t { kUnknown, kYes, kNo };
    int reg = 0;
    int origin = 0;
    int lastPC = 0;
    int lastEffect = 0;
    bool closure = false;
    bool named = false;
    std::optional<int> use;
    Tail tail = kUnknown;
  };
  static constexpr std::size_t kAcrossLinesKept = 8;
  AcrossLinesAnswer& acrossLinesAnswer(int reg, const Value& v);
  // canInlineAcrossLines from the use at u on, m the value's line; keep is
  // cleared when the answer read the block's pending values.
  bool canInlineAfterUse(int reg, const Value& v, int m, int u, bool& keep);
  // Registers in increasing order, each flushed when still pending.
  Status flushInOrder(const RegisterList& regs);

  FunctionContext& fn_;
  text::Lines lines_;
  // Values written into a register and not yet written out; a Value of
  // Width w kept under register r stands for registers r to r+w-1.
  PendingValues pending_;
  // First register of the pending open result list, -1 when none.
  int openMulti_ = -1;
  // First register of an open result list written out by packing it into
  // the helper table prefix_multi, -1 when none.
  int openTail_ = -1;
  bool statementLevel_ = false;
  int startPC_ = 0;
  int endPC_ = 0;
  flow::RegMask pinned_;
  std::unordered_map<int, ValSnapshot> valSnapshots_;
  int lastLine_ = 0;
  // The last few answers, the oldest replaced first.
  std::vector<AcrossLinesAnswer> acrossLines_;
  std::size_t acrossLinesNext_ = 0;
};

// A block for a region walk over [startPC, endPC).
Block newBlock(FunctionContext& fn, int startPC, int endPC);
// A block for a trial translation: no range, not statement level.
Block newScratchBlock(FunctionContext& fn);

}  // namespace mordwyn::decompiler::expr
