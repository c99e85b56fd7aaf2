// The block's write side: definitions of registers, assignments, writing
// pending Values out in effect order, and statements with their line marker.

#include <algorithm>
#include <tuple>

#include "common/error.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/folding_index.h"
#include "decompiler/flow/facts.h"
#include "decompiler/text/rhs_names.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::expr {

namespace {

// A pc without an instruction answers false, so callers need no null check of their own.
bool isOp(const flow::Facts& f, int pc, std::uint8_t opcode) {
  const bytecode::Instruction* ins = f.instructions.get(pc);
  return ins != nullptr && ins->op == opcode;
}

// The function text reads `name` free: a closure that captured its own local.
bool closureReadsName(std::string_view text, const std::string& name) {
  // mentions works on lines, so the text is split at its newlines first; a text without one gives
  // a single line, and a newline at the very end gives a last empty line.
  text::Lines lines;
  for (std::size_t from = 0;;) {
    const std::size_t nl = text.find('\n', from);
    lines.emplace_back(text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return !text::mentions(lines, text::TextSet{name}).empty();
}

// A function named `name` may be declared as a local of that name in a block
// of its own around the store of it into `target`: the name is not read by
// the function or the target, and is no register or generated name.
bool namedIntoSlot(const std::string& name, std::string_view target, std::string_view text,
                   const FunctionContext& fn) {
  if (name.empty() || name == fn.registersTable() || fn.isGeneratedReg(name)) return false;
  return !closureReadsName(text, name) && !closureReadsName(target, name);
}

}  // namespace

// Erases the snapshots keyed by the registers start to start + width - 1, or every one from start
// up when fromStartUp is set, where width plays no part. With start 3 and width 2 the keys 3 and 4
// go and 5 stays.
void Block::dropSnapshots(int start, int width, bool fromStartUp) {
  for (auto it = valSnapshots_.begin(); it != valSnapshots_.end();) {
    const bool hit = fromStartUp ? it->first >= start : (it->first >= start && it->first - start < width);
    it = hit ? valSnapshots_.erase(it) : std::next(it);
  }
}

// The step shared by both statement writers. Pending values with an earlier effect are written
// first, because they become statements of their own and must stand above the line gap that
// belongs to this one.
Status Block::prepareStatement(const EffectList& effects, int first, int last, bool usePCs, int startLine,
                               int endLine) {
  if (!effects.empty()) MORDWYN_TRY(flushBefore(*std::min_element(effects.begin(), effects.end())));
  auto [lo, hi] = lineRange(first, last, usePCs, std::span<const int>(effects.begin(), effects.end()));
  // A known startLine can only lower the first line or fill in an unknown one: lo 12 with
  // startLine 10 gives 10, lo 8 stays 8, and startLine 0 changes nothing.
  if (startLine > 0 && (lo == 0 || startLine < lo)) lo = startLine;
  emitLineGap(lo, std::max(hi, endLine));
  return {};
}

Status Block::statementAtBounds(std::string_view text, const EffectList& effects, int first, int last, bool usePCs,
                                int startLine, int endLine) {
  MORDWYN_TRY(prepareStatement(effects, first, last, usePCs, startLine, endLine));
  emitStatementText(text);
  return {};
}

// Takes the same path as statementAtBounds but moves a one-line text into lines_ instead of
// copying it. A text with a newline, or one that needs the ";" separator, still goes through
// emitStatementText. The caller's string may be left moved from.
Status Block::ownedStatementAtBounds(std::string& text, const EffectList& effects, int first, int last, bool usePCs,
                                     int startLine, int endLine) {
  MORDWYN_TRY(prepareStatement(effects, first, last, usePCs, startLine, endLine));
  if (text.find('\n') == std::string::npos && !(text.starts_with('(') && hasStatementLine())) {
    reserveLines();
    lines_.push_back(std::move(text));
    return {};
  }
  emitStatementText(text);
  return {};
}

void Block::emitStatementText(std::string_view text) {
  // A statement that starts with "(" would continue the statement before it
  // as a call; marker lines are no statement, so the first real line of a
  // block needs no separator (one there would not even parse).
  if (text.starts_with('(') && hasStatementLine()) {
    std::string separated;
    separated.reserve(text.size() + 1);
    separated += ';';
    separated += text;
    emitRaw(separated);
  } else {
    emitRaw(text);
  }
}

// Records that the instruction at pc writes v into the registers from start up. What the registers
// held before is settled first; then the new value is either written at once, dropped as dead, or
// kept in pending_ until a flush writes it or it is taken from there.
Status Block::define(int start, Value&& v, int pc) {
  MORDWYN_TRY(fn_.checkRegister(start + v.width - 1));
  if (v.multi) {
    // An open result list has no known end, so every register from start up counts as overwritten.
    dropSnapshots(start, 0, true);
  } else {
    const int s = variableStart();
    // Any write that reaches the open list or lies above it is refused. With the list open from
    // register 5, a value of width 2 at 4 covers 5 and fails, while one of width 1 at 4 ends just
    // below it.
    if (s >= 0 && s < start + v.width) return Error::unstructured("Open result list is overwritten before use");
    dropSnapshots(start, v.width, false);
  }
  MORDWYN_TRY(flushReaders(start, v.width));

  const bool hasLines = fn_.hasLineInfo();
  const bool normal = fn_.normalMode() && !fn_.dispatch();
  for (int h : covering(start, v.width)) {
    std::optional<Value> node = pending_.extract(h);
    // Writing an earlier entry of this loop can flush further pending values on the way, so a
    // register that was in the covering list may be empty by now.
    if (!node) continue;
    Value& u = *node;
    // The old value is overwritten before it was written out, and without effects nothing is lost
    // by dropping it.
    if (u.effects.empty()) continue;
    // Only a value that lies wholly inside the new range is fully overwritten. One at 3 with width
    // 2 sticks out below a write to register 4, so register 3 still needs its assignment.
    const bool inside = h >= start && h + u.width <= start + v.width;
    if (inside && !u.multi && normal) {
      // The result is not wanted any more, only the effect: a call can stand as a statement by
      // itself, while any other expression needs an assignment, here to a throwaway local if the
      // block has room for one.
      if (u.call) {
        MORDWYN_TRY(statementAt(u.finishedText().view(), u.effects, u.origin, u.lastPC));
        continue;
      }
      if (u.width == 1 && hasRoom()) {
        fn_.addSnapshot();
        MORDWYN_TRY(statementAt("local _ = " + u.finishedText(), u.effects, u.origin, u.lastPC));
        continue;
      }
    }
    // flush takes its value from pending_, so the extracted one has to go back first.
    pending_.insert_or_assign(h, std::move(*node));
    MORDWYN_TRY(flush(h));
  }

  if (statementLevel_ && hasLines) MORDWYN_TRY(flushBeforeLine(pc));

  // v is a named rvalue reference and w is another name for it, so each std::move(w) below empties
  // the caller's value; every branch that moves it also returns.
  Value& w = v;
  w.origin = w.lastPC = pc;
  if (const int line = validSourceLine(pc); line > 0) w.stampLine(line);

  const flow::Facts& f = fn_.flowFacts();
  const flow::RegMask regs = flow::maskSpan(start, w.width);
  if (!((f.exposedIn.get(pc) | f.exposedOut.get(pc)) & regs).isZero() || fn_.dispatch()) {
    // The copy is made before w is moved, and pc joins it so that the store itself counts as an
    // effect of this instruction.
    EffectList effects = w.effects;
    effects.push_back(pc);
    return assign(start, std::move(w), effects);
  }

  // No register of the range is read after pc. An open list is never treated as dead.
  const bool dead = !w.multi && (f.liveOut.get(pc) & regs).isZero();
  const bool isPlain = plain(w);
  const bool loadNil = isOp(f, pc, bytecode::op::LOADNIL);
  if (dead) {
    if (statementLevel_ && hasLines && isPlain && loadNil) {
      // The pin outlasts this nil: it is removed only when assign writes another text to the
      // register, so the next dead plain value stored there is written as an assignment too.
      pinned_.add(start);
      return assign(start, std::move(w), {pc});
    }
    if (statementLevel_ && hasLines && isPlain && pinned_.has(start)) {
      EffectList effects = w.effects.empty() ? EffectList{pc} : w.effects;
      return assign(start, std::move(w), effects);
    }
    if (statementLevel_ && w.closure && isPlain) return assign(start, std::move(w), {pc});
    if (!w.effects.empty()) {
      if (statementLevel_ && hasLines && isPlain && !text::inferNameFromRHS(w.text.view()).empty()) {
        // assign takes the value by move and the effects by reference; a reference into w itself
        // would see the list moved away.
        const EffectList effects = w.effects;
        return assign(start, std::move(w), effects);
      }
      // From here the forms are tried in order: a bare call, a throwaway local, and an assignment
      // to the register when neither fits.
      if (w.call) return statementAt(w.finishedText().view(), w.effects, pc, pc);
      if (isPlain && hasRoom()) {
        fn_.addSnapshot();
        return statementAt("local _ = " + w.finishedText(), w.effects, pc, pc);
      }
      const EffectList effects = w.effects;
      return assign(start, std::move(w), effects);
    }
    if (w.hasTable() && statementLevel_ && hasLines && isPlain && hasRoom()) {
      // A parameter, or a register that is written elsewhere as well, is not reused for the dead
      // constructor; it gets a local with a fresh name. Otherwise the register itself takes it.
      if (start < fn_.proto().parameters || fn_.folding().hasOtherWrite(start, pc)) {
        fn_.addSnapshot();
        const std::string name = fn_.names().freshDeadRegName();
        return statementAt("local " + name + " = " + w.finishedText(), {}, pc, pc);
      }
      return assign(start, std::move(w), {pc});
    }
    // A dead value without effects that matched no case above leaves no text at all.
    return {};
  }

  if (statementLevel_ && hasLines && isPlain && loadNil) {
    // A live nil is pinned unless its single later use shows that it belongs to the expression
    // being built there. A use at or before pc, as a loop can give, does not count, and neither
    // does a use by a closure instruction.
    bool unpinned = false;
    if (f.defUse) {
      const std::optional<int> use = f.defUse->singleUse({pc, start});
      const bytecode::Instruction* ins = use && *use > pc ? f.instructions.get(*use) : nullptr;
      if (ins != nullptr && !bytecode::opcodeTables().closureOps.contains(*ins)) {
        // True when register r holds a value that was started before this nil, and with needTable
        // only when that value is an open constructor.
        auto pendingBefore = [&](int r, bool needTable) {
          auto it = pending_.find(r);
          return it != pending_.end() && it->second.origin < pc && (!needTable || it->second.hasTable());
        };
        const bytecode::OpcodeTables& t = bytecode::opcodeTables();
        // Sharing a known source line with the use settles it. Otherwise the thing that takes the
        // nil must already be pending: for a call with its function in register 3 and the nil in
        // 5, register 3 must hold a value from before pc; for a table store or SETLIST it must be
        // the table.
        const int line = fn_.lineAt(pc);
        if (line > 0 && line == fn_.lineAt(*use))
          unpinned = true;
        else if (t.callOps.contains(*ins) && ins->a < start)
          unpinned = pendingBefore(ins->a, false);
        else if (ins->op == bytecode::op::SETLIST && ins->a != start)
          unpinned = pendingBefore(ins->a, true);
        else if (t.tableStoreOps.contains(*ins) || ins->op == bytecode::op::SETLIST)
          unpinned = ins->b != start && ins->op != bytecode::op::SETLIST && pendingBefore(ins->b, true);
      }
    }
    if (!unpinned) pinned_.add(start);
  }
  if (w.multi) {
    // openMulti_ names a list still held in pending_, openTail_ one that flush has already written
    // out, so the new list replaces whichever was set.
    openMulti_ = start;
    openTail_ = -1;
  }
  // An open constructor has one owner, the register it was last defined
  // into (a MOVE hands it on); a second pending owner would let two
  // registers fill one constructor.
  if (w.hasTable())
    for (const auto& [r, other] : pending_)
      if (r != start && other.table() == w.table())
        throw InternalFault("define: an open table constructor would have two pending_ owners");
  pending_.insert_or_assign(start, std::move(w));
  return {};
}

// Writes the value out now as a statement. The effects are passed apart from the value because
// callers may add the storing pc, and they decide which pending values must be written first.
Status Block::assign(int start, Value v, const EffectList& effects) {
  // The constructor must be complete before its text is read below.
  if (v.hasTable()) v.finishInPlace();
  if (v.multi)
    dropSnapshots(start, 0, true);
  else
    dropSnapshots(start, v.width, false);
  // Storing nil keeps a pin, any other text ends it for each register of the range.
  if (v.text.view() != "nil")
    for (int i = 0; i < v.width; ++i) pinned_.remove(start + i);

  if (v.multi) {
    // The number of results is unknown, so they are packed into one helper table instead of being
    // assigned to registers one by one; none of the registers is marked as assigned.
    const std::string name = fn_.helper("multi");
    return statementAt(name + " = table.pack(" + v.text + ")", effects, v.origin, v.lastPC);
  }

  // Most assignments have one target; the others are only ever joined after
  // the first, so they are joined as they are read.
  // The register texts are shared, not copied.
  SharedText targetText;
  std::string others;
  for (int i = 0; i < v.width; ++i) {
    MORDWYN_ASSIGN_OR_RETURN(SharedText t, fn_.readShared(start + i));
    if (i == 0)
      targetText = std::move(t);
    else
      others.append(", ").append(t.view());
  }
  const std::string& target = targetText.str();
  if (v.width <= 0) throw InternalFault("assign: a value of no registers");
  const std::span<const int> effectSpan(effects.begin(), effects.end());

  if (v.width == 1) {
    const bool generated = fn_.isGeneratedReg(target);
    // A function text gets a hint even when no name is found, while any other value gets one only
    // with a name, and only if the register's own text is a generated name.
    if (v.text.starts_with("function(")) {
      std::string name = v.debugName().str();
      if (name.empty() && generated) name = fn_.names().locVarNameAtDef(start, v.lastPC, v.origin, effectSpan);
      fn_.addClosureHint({target, std::move(name), v.native, true});
    } else if (generated) {
      std::string name = fn_.names().locVarNameAtDef(start, v.lastPC, v.origin, effectSpan);
      if (!name.empty()) fn_.addClosureHint({target, std::move(name), false, false});
    }
  }

  // "x = x + 1" becomes "x += 1" when the left operand reads exactly as the target. This returns
  // before the local declaration is considered, since the statement needs the old value of the
  // same variable.
  if (v.width == 1 && v.compoundOp() != BinaryOp::None && v.compoundLeft().view() == target) {
    fn_.markAssigned(start);
    std::string text = target + " " + std::string(v.compoundOpText()) + "= " + v.compoundRight();
    return statementAtBounds(std::move(text), effects, v.origin, v.lastPC, true, v.startLine, v.endLine);
  }

  bool localDecl = false;
  if (statementLevel_ && v.width == 1 && fn_.normalMode() && !fn_.dispatch() && !fn_.isBoxed(start) &&
      fn_.isGeneratedReg(target) && hasRoom() && (fn_.isAssigned(start) || start < fn_.proto().parameters)) {
    // A local ends with its block, so both the definition and the pc found for its captures must
    // lie inside it. For a block from 10 up to 20 and a definition at 12, a capture limit of 18
    // allows the local and 20 does not.
    if (auto d = fn_.valCaptureDefCap(v.lastPC, start))
      localDecl = startPC_ <= v.lastPC && v.lastPC <= *d && *d < endPC_;
  }
  // This must come after the choice above, which asks whether the register was assigned before
  // this statement.
  for (int i = 0; i < v.width; ++i) fn_.markAssigned(start + i);

  // The value's own text unless the layout below rewrites it.
  std::string laid;
  std::string_view text = v.text.view();
  int startLine = v.startLine;
  if (const ChoiceParts* parts = v.choice(); parts != nullptr && v.width == 1 && fn_.hasLineInfo()) {
    const Value& c = parts->cond;
    if (c.startLine > 0 && c.startLine < c.endLine && lastLine_ > 0 && c.startLine == lastLine_ + 2 &&
        text.starts_with("if ")) {
      laid = "if\n    ";
      if (const std::string tag = fn_.exactLineTag(c.startLine); !tag.empty()) laid += tag + "\n    ";
      laid.append(text.substr(3));
      text = laid;
      startLine = c.startLine - 1;
    }
  }

  std::string stmt;
  if (localDecl) {
    fn_.addSnapshot();
    // In "local f = function() f() end" the inner f is whatever f was before;
    // a closure that captured its own register must see the new local.
    if (v.closure && closureReadsName(text, target)) {
      // "local function" puts the name in scope inside the body. Dropping the first 8 characters
      // removes the word "function" and keeps the parameter list from its "(" on.
      if (text.starts_with("function(")) {
        stmt.reserve(24 + target.size() + text.size());
        stmt.append(v.native ? "@native " : "").append("local function ").append(target).append(text.substr(8));
      } else {
        // This text cannot take the "local function" form, so the local is declared first and
        // assigned by a second statement. The effects go with the second, as the bare declaration
        // has none.
        MORDWYN_TRY(statementAtBounds("local " + target, {}, v.origin, v.lastPC, true, startLine, startLine));
        stmt.reserve(target.size() + 3 + text.size());
        stmt.append(target).append(" = ").append(text);
      }
    } else {
      stmt.reserve(9 + target.size() + text.size());
      stmt.append("local ").append(target).append(" = ").append(text);
    }
  } else if (fn_.exactMode() && v.width == 1 && v.closure && text.starts_with("function(") &&
             !v.debugName().empty() && v.debugName().view() == target) {
    // "function f() end" assigns f as "f = function() end" does and is what
    // gives the function its name f.
    stmt.append(v.native ? "@native " : "").append("function ").append(target).append(text.substr(8));
  } else if (fn_.exactMode() && !fn_.normalMode() && v.width == 1 && v.closure && text.starts_with("function(") &&
             text.ends_with("end") && namedIntoSlot(v.debugName().str(), target, text, fn_)) {
    // A slot of the registers table takes a local function of the same
    // name, so that the function keeps its name.
    const std::string& name = v.debugName().str();
    stmt.append("do ").append(v.native ? "@native " : "").append("local function ").append(name);
    stmt.append(text.substr(8)).append(" ").append(target).append(" = ").append(name).append(" end");
  } else {
    stmt.reserve(target.size() + others.size() + 3 + text.size());
    stmt.append(target).append(others).append(" = ").append(text);
  }
  return statementAtBounds(std::move(stmt), effects, v.origin, v.lastPC, true, startLine, v.endLine);
}

// The multi flag is read before v is moved, and openTail_ is set only once the assignment has
// succeeded.
Status Block::assignAndTrackTail(int start, Value v, const EffectList& effects) {
  const bool multi = v.multi;
  MORDWYN_TRY(assign(start, std::move(v), effects));
  if (multi) openTail_ = start;
  return {};
}

// Writes one pending value as an assignment, after those that must precede it. The value leaves
// pending_ before they are flushed, so nested flushes cannot pick it again, and each of them
// removes another entry, which ends the recursion.
Status Block::flush(int reg) {
  Value v;
  if (!pending_.moveOut(reg, v)) throw InternalFault("flush: register holds no pending_ value");
  if (v.multi) openMulti_ = -1;
  const int a = v.effects.empty() ? -1 : v.effects[0];
  const int o = fn_.hasLineInfo() ? v.origin : -1;
  if (a >= 0 || o >= 0) MORDWYN_TRY(flushBeforeOrdered(a, o));
  const EffectList effects = v.effects;
  return assignAndTrackTail(reg, std::move(v), effects);
}

Status Block::flushBefore(int pc) { return flushBeforeOrdered(pc, fn_.hasLineInfo() ? pc : -1); }

Status Block::flushBeforeLine(int pc) {
  if (!fn_.hasLineInfo()) return {};
  return flushBeforeOrdered(-1, pc);
}

// Writes pending values until none has to come before the given point: those whose first effect
// lies below bound, and those that the line rule wants ahead of pc. A negative bound or pc
// switches its rule off. The search restarts after each flush because a flush may write several
// values.
Status Block::flushBeforeOrdered(int bound, int pc) {
  const bool hasLines = fn_.hasLineInfo();
  const int line =
      pc >= 0 && hasLines && static_cast<std::size_t>(pc) < fn_.proto().lineInfo.size() ? fn_.lineAt(pc) : 0;
  for (;;) {
    // The smallest key, the lower register on ties: one pass over the map,
    // whose iteration order then cannot matter (the keys are pure reads).
    int chosen = -1, chosenKey = 0;
    for (const auto& [r, u] : pending_) {
      int key = 0;
      if (bound >= 0 && !u.effects.empty() && u.effects[0] < bound)
        key = u.effects[0];
      else if (line > 0 && u.origin < pc && mustFlushBeforeLine(r, u, line, pc))
        key = pendingOrderKey(u);
      else
        continue;
      if (chosen < 0 || key < chosenKey || (key == chosenKey && r < chosen)) {
        chosen = r;
        chosenKey = key;
      }
    }
    if (chosen < 0) return {};
    MORDWYN_TRY(flush(chosen));
  }
}

namespace {

// The pending register with the smallest key, the lower register on ties.
template <class Key>
int firstPending(const PendingValues& pending_, Key key) {
  // Stays -1 for an empty map, which flush would reject, so flushAll asks only while values
  // remain.
  int chosen = -1;
  decltype(key(std::declval<const Value&>())) best{};
  for (const auto& [r, v] : pending_) {
    auto k = key(v);
    if (chosen < 0 || k < best || (k == best && r < chosen)) {
      chosen = r;
      best = k;
    }
  }
  return chosen;
}

}  // namespace

Status Block::flushAll() {
  // An open list has no fixed number of registers that could carry it over the boundary, whether
  // it is still pending or already written as a tail.
  if (openMulti_ >= 0 || openTail_ >= 0) return Error::unstructured("Open result list crosses a control-flow boundary");
  while (!pending_.empty()) MORDWYN_TRY(flush(firstPending(pending_, pendingOrderKey)));
  return {};
}

// Ends the block with a final statement. Pending values with effects are written in the order of
// their origin; the others are discarded, since nothing after the return can read them.
Status Block::finishReturnAt(std::string_view text, const EffectList& effects, int first, int last) {
  std::vector<std::pair<int, int>> byOrigin;
  byOrigin.reserve(pending_.size());
  for (const auto& [r, v] : pending_) byOrigin.emplace_back(v.origin, r);
  std::sort(byOrigin.begin(), byOrigin.end());
  for (const auto& [origin, r] : byOrigin) {
    // The list was taken beforehand because flush changes pending_, and a nested flush may have
    // written this register already, so it is looked up again.
    auto it = pending_.find(r);
    if (it != pending_.end() && !it->second.effects.empty()) MORDWYN_TRY(flush(r));
  }
  pending_.clear();
  openMulti_ = openTail_ = -1;
  // A missing first pc falls back to last, and if last is missing too, no pcs are used for the
  // line range.
  return statementAtBounds(text, effects, first >= 0 ? first : last, last, last >= 0, 0, 0);
}

}  // namespace mordwyn::decompiler::expr
