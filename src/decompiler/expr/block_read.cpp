// The block's record, its raw text and line markers, and the read side:
// operand reads and the folding of pending Values into their consumer.

#include <algorithm>
#include <array>
#include <iterator>

#include "common/error.h"
#include "decompiler/expr/block.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/proto_summary.h"

namespace mordwyn::decompiler::expr {

// Holds the values a block has computed but not yet written, and turns a consumer's operands into
// text by folding those values in or by reading the register's name. take drives the read side: it
// asks inlinable which operands may fold, writes out pending values until the effects stay in
// execution order, then calls readInto for the rest. pending_ is the shared state, with openMulti_
// and openTail_ tracking an open result list. The emit methods append text and reset the line and
// snapshot state, which save and restore can roll back for a trial.
int pendingOrderKey(const Value& v) { return v.effects.empty() ? v.origin : v.effects[0]; }

Block::Block(FunctionContext& f, int start, int end, bool level)
    : fn_(f), statementLevel_(level), startPC_(start), endPC_(end) {}

Block newBlock(FunctionContext& fn, int startPC, int endPC) { return Block(fn, startPC, endPC, true); }
Block newScratchBlock(FunctionContext& fn) { return Block(fn, 0, 0, false); }

// The pointer refers to the entry inside pending_, so it must not be kept across a flush or take
// that removes that entry.
const Value* Block::pendingAt(int reg) const {
  auto it = pending_.find(reg);
  return it == pending_.end() ? nullptr : &it->second;
}

std::vector<int> Block::pendingRegisters() const {
  std::vector<int> regs;
  regs.reserve(pending_.size());
  for (const auto& entry : pending_) regs.push_back(entry.first);
  std::sort(regs.begin(), regs.end());
  return regs;
}

// Gives an empty result when nothing is pending at reg. Unlike take, it leaves openMulti_ as it
// was, even for a multi value.
std::optional<Value> Block::takePending(int reg) {
  return pending_.extract(reg);
}

// Null means either that nothing is pending at reg or that the value there has no table.
Value* Block::pendingTable(int reg) {
  auto it = pending_.find(reg);
  return it == pending_.end() || !it->second.hasTable() ? nullptr : &it->second;
}

const ValSnapshot* Block::snapshotOf(int reg) const {
  auto it = valSnapshots_.find(reg);
  return it == valSnapshots_.end() ? nullptr : &it->second;
}

// Lines are saved only as a count, while the pending values and snapshots are copied. Code run
// between save and restore may therefore append lines but must not change those already there.
Block::SavePoint Block::save() const {
  return SavePoint{lines_.size(), lastLine_, pending_, pinned_, valSnapshots_, openMulti_, openTail_};
}

void Block::restore(SavePoint p) {
  if (lines_.size() > p.lines) lines_.resize(p.lines);
  lastLine_ = p.lastLine;
  pending_ = std::move(p.pending);
  pinned_ = p.pinned;
  valSnapshots_ = std::move(p.valSnapshots);
  openMulti_ = p.openMulti;
  openTail_ = p.openTail;
}

void Block::reserveLines() {
  // Most blocks write a few lines: room for them at once instead of one
  // allocation per doubling from one.
  if (lines_.capacity() == 0) lines_.reserve(4);
}

// Splits at each newline so that one entry never holds two lines. "a\nb" gives two entries, "a\n"
// gives "a" and an empty one, and empty text still gives one empty entry. Line tracking and
// snapshots are left alone, which is what separates this from emit.
void Block::emitRaw(std::string_view text) {
  reserveLines();
  std::size_t from = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', from);
    if (nl == std::string_view::npos) {
      lines_.emplace_back(text.substr(from));
      return;
    }
    lines_.emplace_back(text.substr(from, nl - from));
    from = nl + 1;
  }
}

// Setting lastLine_ to 0 means the next emitLineGap has no earlier line to measure from and adds
// no gap outside exact mode.
void Block::emit(std::string_view text) {
  lastLine_ = 0;
  valSnapshots_.clear();
  emitRaw(text);
}

void Block::emitLines(const text::Lines& more) {
  lastLine_ = 0;
  valSnapshots_.clear();
  lines_.insert(lines_.end(), more.begin(), more.end());
}

void Block::emitLines(text::Lines&& more) {
  lastLine_ = 0;
  valSnapshots_.clear();
  if (lines_.empty()) {
    lines_ = std::move(more);
    return;
  }
  lines_.insert(lines_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Markers don't count, so a block holding nothing but line tags or gaps answers false.
bool Block::hasStatementLine() const {
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (!text::isLineSentinel(*it)) return true;
  return false;
}

// Returns 0 for an unknown line, which callers treat as no line. Outside the main function, a line
// above the function's own definition is rejected: with lineDefined 40, an instruction marked 12
// gives 0.
int Block::validSourceLine(int pc) const {
  if (!fn_.hasLineInfo()) return 0;
  const int line = fn_.lineAt(pc);
  if (line < 1) return 0;
  const long long defined = fn_.proto().lineDefined;
  if (!fn_.isMain() && defined > 0 && line < defined) return 0;
  return line;
}

std::pair<int, int> Block::lineRange(int first, int last, bool usePCs, std::span<const int> effects) const {
  if (!fn_.hasLineInfo()) return {0, 0};
  int lo = 0, hi = 0;
  auto widen = [&](int c) {
    if (c <= 0) return;
    if (lo == 0 || lo > c) lo = c;
    hi = std::max(hi, c);
  };
  if (usePCs) {
    lo = hi = validSourceLine(first);
    if (first != last) widen(validSourceLine(last));
  }
  for (int e : effects) widen(validSourceLine(e));
  return {lo, hi};
}

void Block::emitLineGap(int lo, int hi) {
  if (!fn_.hasLineInfo() || lo <= 0) return;
  reserveLines();
  if (fn_.exactMode()) {
    // Exact mode tags every call that has a line, even when the line repeats or goes back.
    lines_.push_back(fn_.exactLineTag(lo));
  } else if (lastLine_ > 0 && lo > lastLine_ + 1 && !lines_.empty() && lines_.back() != text::lineGapSentinel) {
    lines_.emplace_back(text::lineGapSentinel);
  }
  // The maximum keeps lastLine_ from moving back when a statement reports an earlier line. A hi
  // below 1 falls back to lo.
  lastLine_ = std::max(lastLine_, hi >= 1 ? hi : lo);
}

Result<Value> Block::read(const Operand& op) {
  Value v;
  MORDWYN_TRY(readInto(op, v));
  return v;
}

Status Block::readInto(const Operand& op, Value& v) {
  if (op.multi) {
    if (openTail_ < 0) return Error::unstructured("Variable-length operand has no producer");
    const std::string name = fn_.helper("multi");
    // Converts the register into a 1-based position in the saved list. With openTail_ at 4,
    // reading from register 6 gives 3, so unpacking starts at the third element.
    const long long n = static_cast<long long>(op.reg) - openTail_ + 1;
    if (n <= 0) return Error::unstructured("Open result list starts after its consumer");
    // An open list can be read once: a second multi read finds -1 and fails.
    openTail_ = -1;
    v.text = "table.unpack(" + name + ", " + std::to_string(n) + ", " + name + ".n)";
    v.prec = kPrecName;
    v.expands = true;
    v.multi = true;
    return {};
  }
  // Several registers have no single name to read, so such an operand can only be satisfied by
  // folding a pending value of the same width.
  if (op.width > 1) return Error::unstructured("Tuple operand has no producer");
  MORDWYN_ASSIGN_OR_RETURN(SharedText text, fn_.readShared(op.reg));
  v.text = std::move(text);
  v.prec = kPrecName;
  // Recording the register lets flushReaders find this value before the register is overwritten.
  v.regs = flow::maskBit(op.reg);
  const flow::Facts& f = fn_.flowFacts();
  if (f.exposedIn.get(op.pc).has(op.reg)) {
    // Reading an exposed register counts as an effect at this pc, so take keeps it in order with
    // other effects.
    v.effects = {op.pc};
    v.exposedLocal = fn_.normalMode() && !fn_.isBoxed(op.reg);
  }
  if (const std::optional<int> child = flow::closureProtoAtPC(f, op.reg, op.pc)) v.calleeProto = *child;
  return {};
}

bool Block::inlinable(const Operand& op, const Value& v, std::span<const Operand> ops, const flow::RegMask& liveAllowed) {
  int seen = 0;
  for (const Operand& o : ops)
    if (o.reg == op.reg) ++seen;
  // A register listed twice, as in x + x, is refused, because folding would write the value's
  // expression twice or leave one operand without it.
  if (seen != 1) return false;
  if (!v.canInline || op.multi != v.multi || op.width != v.width || v.depth > kMaxFoldDepth) return false;
  if (op.pure && !v.effects.empty()) return false;
  if (op.prefix) {
    const std::string_view text = v.text.view();
    if (v.hasTable() || text.starts_with("function") || text.starts_with('{')) return false;
  }
  if (fn_.hasLineInfo()) {
    const int o = fn_.lineAt(v.origin), c = fn_.lineAt(op.pc);
    if (o > 0 && c > 0 && o < c && !canInlineAcrossLines(op.reg, v, c, op.pc)) return false;
  }
  // The covered registers one by one: nearly always one, where three
  // whole-mask operations would cost more.
  const flow::Facts& f = fn_.flowFacts();
  const flow::RegMask& liveOut = f.liveOut.get(op.pc);
  const flow::RegMask& defs = f.defs.get(op.pc);
  const long long end = std::min<long long>(static_cast<long long>(op.reg) + op.width, 256);
  // A register still live after the consumer blocks the fold, since its later reader would lose
  // the value. It passes if the consumer itself redefines the register or the caller lists it in
  // liveAllowed.
  for (long long r = std::max(op.reg, 0); r < end; ++r)
    if (liveOut.has(r) && !defs.has(r) && !liveAllowed.has(r)) return false;
  return true;
}

namespace {

// Effect lists read one after another as if joined: whether the joined
// positions never decrease, and the first of them. Each list answers for
// itself, so a long list (a huge pending constructor) is never copied or
// walked again.
class JoinedEffects {
 public:
  void follow(const EffectList& l) {
    if (l.empty()) return;
    // Comparing the list's first position with the last one seen is enough, as the list vouches
    // for its own inside. After [3, 5], a list starting at 4 breaks the order, while one starting
    // at 5 does not.
    if (!l.nonDecreasing() || (any_ && l[0] < last_)) nonDecreasing_ = false;
    if (!any_) first_ = l[0];
    any_ = true;
    last_ = l[l.size() - 1];
  }
  // One position read where it stands in the text.
  void follow(int pc) {
    if (any_ && pc < last_) nonDecreasing_ = false;
    if (!any_) first_ = pc;
    any_ = true;
    last_ = pc;
  }
  bool empty() const { return !any_; }
  bool nonDecreasing() const { return nonDecreasing_; }
  int first() const { return first_; }

 private:
  bool any_ = false;
  bool nonDecreasing_ = true;
  int first_ = 0;
  int last_ = 0;
};

}  // namespace

bool Block::readsWhereWritten(const Operand& op) const {
  // The compiled consumer reads a plain local itself, after all its
  // operands are evaluated; a box or register-table slot is indexed where
  // the read stands in the text, before a call folded to its right.
  if (op.multi || op.width != 1 || (fn_.normalMode() && !fn_.isBoxed(op.reg))) return false;
  return fn_.flowFacts().exposedIn.get(op.pc).has(op.reg);
}

Result<std::vector<Value>> Block::take(std::span<const Operand> ops, const EffectList& ownEffects, bool keepTable,
                                       const EffectList& priorEffects, const flow::RegMask& protectedRegs,
                                       const flow::RegMask& liveAllowed) {
  for (const Operand& op : ops) {
    MORDWYN_TRY(fn_.checkRegister(op.reg + op.width - 1));
    const int s = variableStart();
    // With the open list starting at register 5, a fixed read of register 4 passes and one
    // touching register 5 fails.
    if (s >= 0 && !op.multi && s < op.reg + op.width)
      return Error::unstructured("Open result list is read as a fixed register");
  }

  // Per operand: folded (1) or read (0), and the callee prototype a read
  // one's pending value knew (-1 for none). Operands are nearly always few.
  constexpr std::size_t kFewOperands = 8;
  std::array<int, 2 * kFewOperands> few{};
  std::vector<int> many;
  std::span<int> scratch(few.data(), 2 * ops.size());
  if (ops.size() > kFewOperands) {
    many.assign(2 * ops.size(), 0);
    scratch = std::span<int>(many);
  }
  const std::span<int> folded = scratch.first(ops.size());
  const std::span<int> remembered = scratch.last(ops.size());
  std::fill(remembered.begin(), remembered.end(), -1);
  // Every pass decides all folds afresh, because the flush at its end changes what is pending and
  // so which operands can fold.
  for (;;) {
    flow::RegMask foldedRegs;
    JoinedEffects seq;
    seq.follow(priorEffects);
    // A copy of a local a closure may assign, folded into an operator, is
    // read when the operator runs: after every operand to its right.
    int readLate = -1;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      auto it = pending_.find(ops[i].reg);
      folded[i] = it != pending_.end() && inlinable(ops[i], it->second, ops, liveAllowed) ? 1 : 0;
      if (folded[i] != 0) {
        foldedRegs.add(ops[i].reg);
        if (ops[i].readAtConsumer && it->second.exposedLocal && !it->second.effects.empty())
          readLate = std::max(readLate, it->second.effects.largest());
        else
          seq.follow(it->second.effects);
      } else if (readsWhereWritten(ops[i])) {
        seq.follow(ops[i].pc);
      }
    }
    // The late read goes after all operands but before the consumer's own effects, matching when
    // the operator runs.
    if (readLate >= 0) seq.follow(readLate);
    seq.follow(ownEffects);

    bool conflict = false;
    if (!seq.nonDecreasing()) {
      conflict = true;
    } else if (!seq.empty()) {
      const int first = seq.first();
      for (const auto& [r, u] : pending_) {
        if (foldedRegs.has(r) || protectedRegs.has(r) || u.effects.empty()) continue;
        // A value left pending must have all its effects before the joined expression begins. If
        // the joined effects are 6 and 9 and a value left behind has one at 8, the two interleave
        // and neither can be written whole before the other.
        if (u.effects.largest() >= first) {
          conflict = true;
          break;
        }
      }
    }
    if (!conflict) break;

    int chosen = -1, chosenKey = 0;
    for (const auto& [r, u] : pending_) {
      if (u.effects.empty() || protectedRegs.has(r)) continue;
      const int key = u.effects[0];
      // The earliest first effect is written out first, and the lower register wins a tie, so the
      // choice does not depend on iteration order. This may be an operand that was about to fold;
      // the next pass then reads it by name.
      if (chosen < 0 || key < chosenKey || (key == chosenKey && r < chosen)) {
        chosen = r;
        chosenKey = key;
      }
    }
    // Only protected values or values without effects remain, so no further flush could repair the
    // order.
    if (chosen < 0) return Error::unstructured("Expression effects cannot be ordered");
    MORDWYN_TRY(flush(chosen));
  }

  std::vector<Value> out(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (folded[i] == 0) continue;
    // The last pass ended without a flush, so each folded flag must still match an entry. Taking
    // these out now also keeps the flushes below from writing them as statements.
    if (!pending_.moveOut(ops[i].reg, out[i])) throw InternalFault("take: a folded operand holds no pending value");
    if (out[i].multi) openMulti_ = -1;
  }

  RegisterList unfoldedRegs;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (folded[i] != 0) continue;
    auto it = pending_.find(ops[i].reg);
    if (it == pending_.end()) continue;
    // Saved before the flush removes the pending value, and used below only if the plain read
    // finds no prototype itself.
    if (it->second.calleeProto >= 0) remembered[i] = it->second.calleeProto;
    if (!unfoldedRegs.contains(ops[i].reg)) unfoldedRegs.push_back(ops[i].reg);
  }
  // A pending value of several registers (the results of one call) is
  // kept under its first register: reading a later one writes it out too.
  // The order they are met in does not matter: several are sorted below.
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (folded[i] != 0) continue;
    const int start = ops[i].reg;
    const long long end = static_cast<long long>(start) + std::max(ops[i].width, 1);
    for (const auto& [r, v] : pending_)
      if (!v.multi && r < end && static_cast<long long>(r) + v.width > start && !unfoldedRegs.contains(r))
        unfoldedRegs.push_back(r);
  }
  if (unfoldedRegs.size() > 1) {
    std::vector<std::pair<int, int>> keyed;
    keyed.reserve(unfoldedRegs.size());
    // Sorting by first effect, or by origin for a value without effects, writes the statements in
    // the order their code ran.
    for (int r : unfoldedRegs) keyed.emplace_back(pendingOrderKey(pending_.at(r)), r);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) unfoldedRegs[i] = keyed[i].second;
  }
  for (int r : unfoldedRegs)
    if (pending_.count(r) != 0) MORDWYN_TRY(flush(r));

  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (folded[i] != 0) {
      if (!keepTable && out[i].hasTable()) out[i].finishInPlace();
      continue;
    }
    // Plain reads come after the flushes, so each register's definition is already written when
    // its name is used.
    MORDWYN_TRY(readInto(ops[i], out[i]));
    if (out[i].calleeProto < 0 && remembered[i] >= 0) out[i].calleeProto = remembered[i];
  }
  return out;
}

Status Block::flushInOrder(const RegisterList& regs) {
  for (int r : regs)
    if (pending_.count(r) != 0) MORDWYN_TRY(flush(r));
  return {};
}

// Selects by the registers a value reads, not the one it is held in. For start 3 and count 2, a
// value mentioning register 4 is written out wherever it is pending. Registers are collected first
// because flushing changes pending_ during the walk.
Status Block::flushReaders(int start, int count) {
  if (pending_.empty()) return {};
  const flow::RegMask range = flow::maskSpan(start, count);
  RegisterList regs;
  for (const auto& [r, v] : pending_)
    if (!(v.regs & range).isZero()) regs.push_back(r);
  if (regs.empty()) return {};
  if (regs.size() > 1) regs.sort();
  return flushInOrder(regs);
}

// Selects by the registers a value occupies, in contrast to flushReaders: for start 5 and count 1,
// a value of width 2 held at register 4 is included. Multi values are left out, as they have no
// fixed width to compare.
RegisterList Block::covering(int start, int count) const {
  RegisterList regs;
  const long long end = static_cast<long long>(start) + count;
  for (const auto& [r, v] : pending_)
    if (!v.multi && r < end && static_cast<long long>(r) + v.width > start) regs.push_back(r);
  if (regs.size() > 1) regs.sort();
  return regs;
}

}  // namespace mordwyn::decompiler::expr
