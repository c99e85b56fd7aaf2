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

namespace mordwyn::decompiler {

namespace {

// The open consumer at `use` (a call, return or list store of everything up
// to the top) sees reg only inside the open result list that a later
// multiple-result producer at or below reg starts: the definition at `def`
// is not what it reads.
bool readsOnlyAsOpenList(const facts& f, int reg, int def, int use) {
  const Instruction* ins = f.instructions.get(use);
  if (ins == nullptr) return false;
  const bool open = ((ins->Op == op::CALL || ins->Op == op::CALLFB || ins->Op == op::RETURN) && ins->B == 0) ||
                    (ins->Op == op::SETLIST && ins->C == 0);
  if (!open) return false;
  // The compiler puts the producer right before its consumer.
  auto it = std::lower_bound(f.pcOrder.begin(), f.pcOrder.end(), use);
  if (it == f.pcOrder.begin()) return false;
  const int at = *std::prev(it);
  const Instruction* q = f.instructions.get(at);
  if (q == nullptr || at <= def || q->NextPC != use) return false;
  const bool producer =
      ((q->Op == op::CALL || q->Op == op::CALLFB) && q->C == 0) || (q->Op == op::GETVARARGS && q->B == 0);
  return producer && q->A <= reg;
}

}  // namespace

std::optional<int> block::singleUseAfter(const Value& v, int reg) {
  const facts& f = fn_.flowFacts();
  if (!f.defUse) return std::nullopt;
  const int after = std::max(v.Origin, v.LastPC);
  const std::span<const int> uses = f.defUse->DefUses({v.Origin, reg});
  std::optional<int> found;
  bool skipped = false;
  for (int u : uses) {
    if (u <= after) continue;
    if (fn_.exactMode() && readsOnlyAsOpenList(f, reg, v.Origin, u)) {
      skipped = true;
      continue;
    }
    if (found && *found != u) return std::nullopt;
    found = u;
  }
  // The list keeps only the highest uses: when every kept one follows the
  // value and one was passed over, a dropped use may follow it too.
  if (skipped && uses.size() >= kDefUseKeep && uses.front() > after) return std::nullopt;
  return found;
}

bool block::hasPendingTableStore(int reg, int pc) { return fn_.folding().hasPendingTableStore(reg, pc); }

bool block::canInlineAcrossLines(int reg, const Value& v, int line, int pc) {
  const int m = fn_.lineAt(v.Origin);
  if (m <= 0 || line <= 0 || line <= m) return true;
  const facts& f = fn_.flowFacts();
  const OpcodeTables& t = opcodeTables();
  const bool exact = fn_.exactMode();
  const std::span<const int> effects(v.Effects.begin(), v.Effects.end());

  // Register r holds a pending Value begun before v (with an open constructor when asked).
  auto begunBefore = [&](int r, bool needTable) {
    auto it = pending_.find(r);
    return it != pending_.end() && it->second.Origin < v.Origin && (!needTable || it->second.hasTable());
  };

  if (v.hasTable()) {
    const int o = fn_.lineAt(v.LastPC);
    if (o <= 0 || line <= o) return true;
    if (hasPendingTableStore(reg, pc)) return true;
    const std::optional<int> use = singleUseAfter(v, reg);
    if (!use || *use < pc) return false;
    const Instruction* ins = f.instructions.get(*use);
    if (ins == nullptr) return false;
    if (ins->Op == op::RETURN) {
      if (!exact) return true;
      const int ul = fn_.lineAt(*use);
      return ul <= 0 || ul <= m;
    }
    if (ins->Op == op::SETLIST && ins->A != reg) return begunBefore(ins->A, true);
    if (t.tableStoreOps.contains(*ins) && ins->B != reg) return begunBefore(ins->B, true);
    if (t.callOps.contains(*ins) && ins->A < reg && begunBefore(ins->A, false)) return true;
    if (exact) return false;
    if (!fn_.names().locVarNameAt(reg, pc).empty() ||
        !fn_.names().locVarNameAtDef(reg, v.LastPC, v.Origin, effects).empty())
      return false;
    int g = reg, u = *use;
    for (int step = 0; step < 2 && ins->Op == op::MOVE && ins->B == g && ins->A != g && f.defUse; ++step) {
      const std::optional<int> next = f.defUse->SingleUse({u, ins->A});
      if (!next || *next <= u) break;
      const Instruction* at = f.instructions.get(*next);
      if (at == nullptr) break;
      g = ins->A;
      u = *next;
      ins = at;
    }
    if (!t.callOps.contains(*ins) || ins->A == g) return false;
    return !fn_.folding().constructorBarrierBetween(v.LastPC, u);
  }

  // The use stores reg as a value of the open constructor in another
  // register, begun no later than v's own line (inlined code lies above).
  auto entersOpenConstructor = [&](int r, const Instruction& use) {
    const int table = use.Op == op::SETLIST ? use.A : use.B;
    if (!begunBefore(table, true)) return false;
    const int open = fn_.lineAt(pending_.at(table).Origin);
    if (open <= 0 || open > m) return false;
    if (use.Op == op::SETLIST) return use.A != r && r >= use.B && (use.C == 0 || r < use.B + use.C - 1);
    return t.tableStoreOps.contains(use) && use.B != r && (use.A == r || (use.Op == op::SETTABLE && use.C == r));
  };

  if (!v.Inline || pinned_.has(reg)) return false;
  if (v.Closure && !v.debugName().empty()) return false;
  if (!fn_.names().locVarNameAt(reg, pc).empty() ||
      !fn_.names().locVarNameAtDef(reg, v.LastPC, v.Origin, effects).empty())
    return false;
  const std::optional<int> use = singleUseAfter(v, reg);
  if (!use || *use < pc) return false;
  const int u = *use;
  const Instruction* ins = f.instructions.get(u);
  if (ins == nullptr || t.closureOps.contains(*ins)) return false;
  if (v.Closure && !t.callOps.contains(*ins) && !t.tableStoreOps.contains(*ins) && ins->Op != op::SETLIST &&
      ins->Op != op::RETURN)
    return false;
  const int ul = fn_.lineAt(u);
  const bool returnOfValue = ins->Op == op::RETURN && !v.Closure;
  if (returnOfValue && ul > m) return false;
  if (!returnOfValue && ul > m) {
    if (ins->Op == op::SETUPVAL || ins->Op == op::SETGLOBAL) return false;
    regMask written = f.defs.get(u);
    int limit = -1;
    bool producesBoolean = false;
    if (isTestOp(*ins)) {
      limit = fn_.target(*ins);
      const Instruction* next = f.instructions.get(ins->NextPC);
      const Instruction* target = f.instructions.get(limit);
      if (next != nullptr && target != nullptr && next->Op == op::LOADB && next->C == 1 &&
          next->NextPC == target->PC && target->Op == op::LOADB && target->C == 0 && target->A == next->A) {
        written = maskBit(next->A);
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
  return !fn_.folding().statementBarrierBetween(v.Origin, u);
}

bool block::mustFlushBeforeLine(int reg, const Value& v, int line, int pc) {
  if (!fn_.hasLineInfo() || line <= 0 || v.Multi || v.Width != 1) return false;
  const int d = fn_.lineAt(v.Origin);
  if (d <= 0 || d >= line) return false;
  return !canInlineAcrossLines(reg, v, line, pc);
}

}  // namespace mordwyn::decompiler
