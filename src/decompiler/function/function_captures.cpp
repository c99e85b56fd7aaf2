// What the function state knows about closures: which by-value captures may
// stay plain references to the parent's local, which definitions closures
// capture by value, and which by-reference captures need boxes next time.
#include <cstdint>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/function/function_state.h"

namespace mordwyn::decompiler::function {

bool Function::lexical(int r, int p, int q) {
  if (!normalMode() || isBoxed(r) || exposed(r, p)) return false;
  const flow::Facts& f = *facts_;
  const ScopeEntry* scope = nullptr;
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
    if (it->regs && it->regs->has(r)) {
      scope = &*it;
      break;
    }
  // The scope's serial and the register; no scope at all takes a serial that
  // no opened scope reaches.
  const std::uint64_t serial = scope != nullptr ? scope->serial : kUnscoped;
  return !writeReachable((serial << 8) | static_cast<std::uint64_t>(r & 255), scope, q,
                         [&](int pc) { return f.writes.get(pc).has(r); }, r, true);
}

bool Function::stableSlot(int r, int q, bool box) {
  if (mode() != expr::EmissionMode::table || r < 0 || r > 255) return false;
  const flow::Facts& f = *facts_;
  const std::uint64_t serial = kUnscoped - (box ? 2 : 1);
  // A boxed register's writes go into its box; only a fresh box replaces
  // the slot, and none is made right before a return (closesBeforeReturn).
  return !writeReachable((serial << 8) | static_cast<std::uint64_t>(r), nullptr, q,
                         [&](int pc) {
                           if (!box) return (f.writes.get(pc) | f.defs.get(pc)).has(r);
                           const bytecode::Instruction* ins = f.instructions.get(pc);
                           return ins != nullptr && ins->is(bytecode::op::CLOSEUPVALS) && ins->a <= r &&
                                  !closesBeforeReturn(*ins);
                         },
                         r, false);
}

bool Function::closesBeforeReturn(const bytecode::Instruction& ins) const {
  if (!exactMode() || mode() != expr::EmissionMode::table || !ins.is(bytecode::op::CLOSEUPVALS)) return false;
  const bytecode::Instruction* next = facts_->instructions.get(ins.nextPC);
  return next != nullptr && next->is(bytecode::op::RETURN);
}

template <class Killer>
bool Function::writeReachable(std::uint64_t key, const ScopeEntry* scope, int q, Killer&& killerAt, int r,
                              bool captureKills) {
  const flow::Facts& f = *facts_;
  // Every position, the end of the code included.
  const std::size_t slots = proto().code.size() + 1;
  if (q < 0 || static_cast<std::size_t>(q) >= slots) return false;
  if (auto it = lexicalSlots_.find(key); it != lexicalSlots_.end()) {
    LexicalReach& m = lexicalMemo_[it->second];
    m.used = ++lexicalClock_;
    return m.reaches.contains(q);
  }

  if (lexicalPredStart_.size() != slots + 1) {
    lexicalPredStart_.assign(slots + 1, 0);
    lexicalPreds_.clear();
    for (std::size_t pc = 0; pc < slots; ++pc)
      for (int s : f.successors.get(static_cast<int>(pc)))
        if (s >= 0 && static_cast<std::size_t>(s) < slots) ++lexicalPredStart_[static_cast<std::size_t>(s) + 1];
    for (std::size_t pc = 0; pc < slots; ++pc) lexicalPredStart_[pc + 1] += lexicalPredStart_[pc];
    lexicalPreds_.assign(lexicalPredStart_.back(), 0);
    std::vector<std::uint32_t> fill(lexicalPredStart_.begin(), lexicalPredStart_.end() - 1);
    for (std::size_t pc = 0; pc < slots; ++pc)
      for (int s : f.successors.get(static_cast<int>(pc)))
        if (s >= 0 && static_cast<std::size_t>(s) < slots)
          lexicalPreds_[fill[static_cast<std::size_t>(s)]++] = static_cast<int>(pc);
  }

  // A walk forward stays inside the scope and does not pass its start; the
  // positions it may start from and still meet a write are those a write
  // reaches backwards through the same positions.
  auto inside = [&](int pc) {
    if (scope == nullptr) return true;
    if (pc == scope->start) return false;
    return !scope->pcs || scope->pcs->contains(pc);
  };
  // Only positions inside the scope are inserted.
  flow::PcSet reaches = scope != nullptr && scope->pcs
                            ? flow::PcSet(slots, scope->pcs->rangeBegin(), scope->pcs->rangeEnd())
                            : flow::PcSet(slots);
  reachStack_.clear();
  auto kill = [&](int pc) {
    if (inside(pc) && reaches.insert(pc)) reachStack_.push_back(pc);
  };
  auto visit = [&](int pc) {
    if (killerAt(pc)) kill(pc);
  };
  if (scope != nullptr && scope->pcs)
    scope->pcs->forEach(visit);
  else
    for (std::size_t pc = 0; pc < slots; ++pc) visit(static_cast<int>(pc));
  if (captureKills)
    for (const auto& [c, info] : f.closures)
      for (const bytecode::Instruction& cap : info.captures)
        if (flow::kindOf(cap) == flow::CaptureKind::byReference && cap.b == r && c >= 0 && static_cast<std::size_t>(c) < slots)
          kill(c);
  while (!reachStack_.empty()) {
    const auto pc = static_cast<std::size_t>(reachStack_.back());
    reachStack_.pop_back();
    for (std::uint32_t e = lexicalPredStart_[pc]; e < lexicalPredStart_[pc + 1]; ++e) kill(lexicalPreds_[e]);
  }

  const bool out = reaches.contains(q);
  constexpr std::size_t kKept = 256 + 16;
  std::size_t slot = lexicalMemo_.size();
  if (slot < kKept) {
    lexicalMemo_.emplace_back();
  } else {
    slot = 0;
    for (std::size_t i = 1; i < lexicalMemo_.size(); ++i)
      if (lexicalMemo_[i].used < lexicalMemo_[slot].used) slot = i;
    lexicalSlots_.erase(lexicalMemo_[slot].key);
  }
  lexicalMemo_[slot] = LexicalReach{key, ++lexicalClock_, std::move(reaches)};
  lexicalSlots_.emplace(key, slot);
  return out;
}

void Function::initValCaptureDefs() {
  const flow::Facts& f = *facts_;
  if (!normalMode() || !f.defUse || f.closures.empty()) return;
  for (const auto& [a, info] : f.closures) {
    const bytecode::Instruction* closure = f.instructions.get(a);
    if (closure == nullptr) continue;
    for (const bytecode::Instruction& cap : info.captures) {
      if (flow::kindOf(cap) != flow::CaptureKind::byValue) continue;
      const int b = cap.b;
      if (b == closure->a || isBoxed(b) || exposed(b, a)) continue;
      if (!lexical(b, a, info.nextPC)) continue;
      const auto defs = f.defUse->useDefs(flow::DefSite{a, b});
      if (defs.size() != 1 || defs[0] < 0) continue;
      recordValCapture(defs[0], b, a);
    }
  }
}

flow::RegMask Function::uncovered() const {
  flow::RegMask out;
  if (!normalMode()) return out;
  const flow::Facts& f = *facts_;
  for (const auto& [r, pcs] : f.captured) {
    if (isBoxed(r) || !f.reused.has(r)) continue;
    for (int p : pcs) {
      const flow::CoveredKey key{p, r};
      if (f.reusedCaptures.contains(key) && !ledger().isCovered(key)) {
        out.add(r);
        break;
      }
    }
  }
  return out;
}

}  // namespace mordwyn::decompiler::function
