// Folding a pending Value into a reader on a later source line: allowed for
// a multi-line table constructor that stays with the call, return or
// enclosing constructor it was written in, and for an unnamed temporary that
// flows into its one later reader; refused for named locals, pinned nils and
// anything whose path to its reader crosses a loop, a return, a global or
// upvalue write or a call statement.

#include <algorithm>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/folding_index.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::expr {

namespace {

// The open consumer at `use` (a call, return or list store of everything up
// to the top) sees reg only inside the open result list that a later
// multiple-result producer at or below reg starts: the definition at `def`
// is not what it reads.
bool readsOnlyAsOpenList(const flow::Facts& f, int reg, int def, int use) {
  const bytecode::Instruction* ins = f.instructions.get(use);
  if (ins == nullptr) return false;
  const bool open = ((ins->op == bytecode::op::CALL || ins->op == bytecode::op::CALLFB || ins->op == bytecode::op::RETURN) && ins->b == 0) ||
                    (ins->op == bytecode::op::SETLIST && ins->c == 0);
  if (!open) return false;
  // The compiler puts the producer right before its consumer.
  auto it = std::lower_bound(f.pcOrder.begin(), f.pcOrder.end(), use);
  if (it == f.pcOrder.begin()) return false;
  const int at = *std::prev(it);
  const bytecode::Instruction* q = f.instructions.get(at);
  if (q == nullptr || at <= def || q->nextPC != use) return false;
  const bool producer =
      ((q->op == bytecode::op::CALL || q->op == bytecode::op::CALLFB) && q->c == 0) || (q->op == bytecode::op::GETVARARGS && q->b == 0);
  return producer && q->a <= reg;
}

}  // namespace

std::optional<int> Block::singleUseAfter(const Value& v, int reg) {
  const flow::Facts& f = fn_.flowFacts();
  if (!f.defUse) return std::nullopt;
  const int after = std::max(v.origin, v.lastPC);
  const std::span<const int> uses = f.defUse->defUses({v.origin, reg});
  std::optional<int> found;
  bool skipped = false;
  for (int u : uses) {
    if (u <= after) continue;
    if (fn_.exactMode() && readsOnlyAsOpenList(f, reg, v.origin, u)) {
      skipped = true;
      continue;
    }
    if (found && *found != u) return std::nullopt;
    found = u;
  }
  // The list keeps only the highest uses: when every kept one follows the
  // value and one was passed over, a dropped use may follow it too.
  if (skipped && uses.size() >= flow::kDefUseKeep && uses.front() > after) return std::nullopt;
  return found;
}

bool Block::hasPendingTableStore(int reg, int pc) { return fn_.folding().hasPendingTableStore(reg, pc); }

// Exact mode: from pc up to the table store at `store`, the code only
// computes that store's value. A local written on the way (one still live
// after the store), a call statement, a global or upvalue write or a named
// local function is a statement of its own between the constructor and the
// store, which then is one too: the constructor is written on its line
// first. A function named on the store's own line is its value (function
// t.f() end).
bool Block::storeFollowsWithoutStatement(int pc, int store) {
  const flow::Facts& f = fn_.flowFacts();
  const FoldingIndex& index = fn_.folding();
  if (!(index.writesBetween(pc, store) & f.liveOut.get(store)).isZero()) return false;
  if (!index.constructorBarrierBetween(pc - 1, store)) return true;
  const bytecode::Instruction* ins = f.instructions.get(store);
  if (ins == nullptr || !f.defUse) return false;
  const int valueReg = ins->op == bytecode::op::SETLIST ? -1 : ins->a;
  const std::span<const int> defs = f.defUse->useDefs({store, valueReg});
  if (defs.size() != 1 || defs[0] < pc) return false;
  const int d = defs[0];
  const bytecode::Instruction* closure = f.instructions.get(d);
  return closure != nullptr && bytecode::opcodeTables().closureOps.contains(*closure) && fn_.lineAt(d) == fn_.lineAt(store) &&
         !index.constructorBarrierBetween(pc - 1, d) && !index.constructorBarrierBetween(d, store);
}

bool Block::canInlineAcrossLines(int reg, const Value& v, int line, int pc) {
  const int m = fn_.lineAt(v.origin);
  if (m <= 0 || line <= 0 || line <= m) return true;
  const flow::Facts& f = fn_.flowFacts();
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  const bool exact = fn_.exactMode();
  const std::span<const int> effects(v.effects.begin(), v.effects.end());

  // Register r holds a pending Value begun before v (with an open constructor when asked).
  auto begunBefore = [&](int r, bool needTable) {
    auto it = pending_.find(r);
    return it != pending_.end() && it->second.origin < v.origin && (!needTable || it->second.hasTable());
  };

  if (v.hasTable()) {
    const int o = fn_.lineAt(v.lastPC);
    if (o <= 0 || line <= o) return true;
    if (const int store = fn_.folding().pendingTableStoreAt(reg, pc); store >= 0) {
      if (!exact || storeFollowsWithoutStatement(pc, store)) return true;
    }
    const std::optional<int> use = singleUseAfter(v, reg);
    if (!use || *use < pc) return false;
    const bytecode::Instruction* ins = f.instructions.get(*use);
    if (ins == nullptr) return false;
    if (ins->op == bytecode::op::RETURN) {
      if (!exact) return true;
      const int ul = fn_.lineAt(*use);
      return ul <= 0 || ul <= m;
    }
    if (ins->op == bytecode::op::SETLIST && ins->a != reg) return begunBefore(ins->a, true);
    if (t.tableStoreOps.contains(*ins) && ins->b != reg) return begunBefore(ins->b, true);
    if (t.callOps.contains(*ins) && ins->a < reg && begunBefore(ins->a, false)) return true;
    if (exact) return false;
    if (fn_.names().hasLocVarNameAt(reg, pc) ||
        fn_.names().hasLocVarNameAtDef(reg, v.lastPC, v.origin, effects))
      return false;
    int g = reg, u = *use;
    for (int step = 0; step < 2 && ins->op == bytecode::op::MOVE && ins->b == g && ins->a != g && f.defUse; ++step) {
      const std::optional<int> next = f.defUse->singleUse({u, ins->a});
      if (!next || *next <= u) break;
      const bytecode::Instruction* at = f.instructions.get(*next);
      if (at == nullptr) break;
      g = ins->a;
      u = *next;
      ins = at;
    }
    if (!t.callOps.contains(*ins) || ins->a == g) return false;
    return !fn_.folding().constructorBarrierBetween(v.lastPC, u);
  }

  if (!v.canInline || pinned_.has(reg)) return false;
  if (v.closure && !v.debugName().empty()) return false;
  if (fn_.names().hasLocVarNameAt(reg, pc)) return false;
  // The rest does not depend on pc, and a pending value may be asked again
  // at later definitions until it is folded or written out.
  AcrossLinesAnswer& answer = acrossLinesAnswer(reg, v);
  if (answer.named) return false;
  if (!answer.use || *answer.use < pc) return false;
  if (answer.tail == AcrossLinesAnswer::kUnknown) {
    bool keep = true;
    const bool tail = canInlineAfterUse(reg, v, m, *answer.use, keep);
    if (!keep) return tail;
    answer.tail = tail ? AcrossLinesAnswer::kYes : AcrossLinesAnswer::kNo;
  }
  return answer.tail == AcrossLinesAnswer::kYes;
}

Block::AcrossLinesAnswer& Block::acrossLinesAnswer(int reg, const Value& v) {
  const int lastEffect = v.effects.empty() ? -1 : v.effects.largest();
  for (AcrossLinesAnswer& a : acrossLines_)
    if (a.reg == reg && a.origin == v.origin && a.lastPC == v.lastPC && a.lastEffect == lastEffect &&
        a.closure == v.closure)
      return a;
  AcrossLinesAnswer fresh;
  fresh.reg = reg;
  fresh.origin = v.origin;
  fresh.lastPC = v.lastPC;
  fresh.lastEffect = lastEffect;
  fresh.closure = v.closure;
  const std::span<const int> effects(v.effects.begin(), v.effects.end());
  fresh.named = fn_.names().hasLocVarNameAtDef(reg, v.lastPC, v.origin, effects);
  if (!fresh.named) fresh.use = singleUseAfter(v, reg);
  if (acrossLines_.size() < kAcrossLinesKept) {
    if (acrossLines_.capacity() == 0) acrossLines_.reserve(kAcrossLinesKept);
    acrossLines_.push_back(fresh);
    return acrossLines_.back();
  }
  AcrossLinesAnswer& slot = acrossLines_[acrossLinesNext_];
  acrossLinesNext_ = (acrossLinesNext_ + 1) % kAcrossLinesKept;
  slot = fresh;
  return slot;
}

bool Block::canInlineAfterUse(int reg, const Value& v, int m, int u, bool& keep) {
  const flow::Facts& f = fn_.flowFacts();
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  const bool exact = fn_.exactMode();
  // Register r holds a pending Value begun before v with an open constructor.
  auto begunBefore = [&](int r) {
    auto it = pending_.find(r);
    return it != pending_.end() && it->second.origin < v.origin && it->second.hasTable();
  };
  // The use stores reg as a value of the open constructor in another
  // register, begun no later than v's own line (inlined code lies above).
  // What the block holds decides it, so the answer is not kept.
  auto entersOpenConstructor = [&](int r, const bytecode::Instruction& use) {
    keep = false;
    const int table = use.op == bytecode::op::SETLIST ? use.a : use.b;
    if (!begunBefore(table)) return false;
    const int open = fn_.lineAt(pending_.at(table).origin);
    if (open <= 0 || open > m) return false;
    if (use.op == bytecode::op::SETLIST) return use.a != r && r >= use.b && (use.c == 0 || r < use.b + use.c - 1);
    return t.tableStoreOps.contains(use) && use.b != r && (use.a == r || (use.op == bytecode::op::SETTABLE && use.c == r));
  };
  const bytecode::Instruction* ins = f.instructions.get(u);
  if (ins == nullptr || t.closureOps.contains(*ins)) return false;
  if (v.closure && !t.callOps.contains(*ins) && !t.tableStoreOps.contains(*ins) && ins->op != bytecode::op::SETLIST &&
      ins->op != bytecode::op::RETURN)
    return false;
  const int ul = fn_.lineAt(u);
  const bool returnOfValue = ins->op == bytecode::op::RETURN && !v.closure;
  if (returnOfValue && ul > m) return false;
  if (!returnOfValue && ul > m) {
    if (ins->op == bytecode::op::SETUPVAL || ins->op == bytecode::op::SETGLOBAL) return false;
    flow::RegMask written = f.defs.get(u);
    int limit = -1;
    bool producesBoolean = false;
    if (bytecode::isTestOp(*ins)) {
      limit = fn_.target(*ins);
      const bytecode::Instruction* next = f.instructions.get(ins->nextPC);
      const bytecode::Instruction* target = f.instructions.get(limit);
      if (next != nullptr && target != nullptr && next->op == bytecode::op::LOADB && next->c == 1 &&
          next->nextPC == target->pc && target->op == bytecode::op::LOADB && target->c == 0 && target->a == next->a) {
        written = flow::maskBit(next->a);
        producesBoolean = true;
      }
    }
    if (!producesBoolean && written.isZero()) written = fn_.folding().writesAfter(u, limit > u ? limit : -1);
    if (!written.isZero()) {
      int lowest = 256;
      written.forEach([&](int r) { lowest = std::min(lowest, r); });
      if (reg < lowest) return false;
      // An entry of a constructor begun earlier keeps its line: the exact
      // layout tags every entry.
      if (exact && written.has(reg) && !entersOpenConstructor(reg, *ins)) return false;
    }
  }
  return !fn_.folding().statementBarrierBetween(v.origin, u);
}

bool Block::mustFlushBeforeLine(int reg, const Value& v, int line, int pc) {
  if (!fn_.hasLineInfo() || line <= 0 || v.multi) return false;
  if (v.width != 1 && !fn_.exactMode()) return false;
  const int d = fn_.lineAt(v.origin);
  if (d <= 0 || d >= line) return false;
  // Exact mode: the results of one call in several registers (local a, b =
  // f()) are a statement of their own, written before the later line's.
  if (v.width != 1) return true;
  return !canInlineAcrossLines(reg, v, line, pc);
}

}  // namespace mordwyn::decompiler::expr
