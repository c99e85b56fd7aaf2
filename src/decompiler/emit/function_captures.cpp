// What the function state knows about closures: which by-value captures may
// stay plain references to the parent's local, which definitions closures
// capture by value, and which by-reference captures need boxes next time.
#include <cstdint>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/emit/function_state.h"

namespace mordwyn::decompiler {

bool Function::lexical(int r, int p, int q) {
  if (!normal() || boxed.has(r) || exposed(r, p)) return false;
  const decompiler::facts& f = *facts;

  const scopeEntry* scope = nullptr;
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (it->regs && it->regs->has(r)) {
      scope = &*it;
      break;
    }

  // Every position, the end of the code included.
  const std::size_t slots = proto_.Code.size() + 1;
  if (q < 0 || static_cast<std::size_t>(q) >= slots) return true;
  // The scope's serial and the register; no scope at all takes a serial that
  // no opened scope reaches.
  const std::uint64_t key = ((scope != nullptr ? scope->serial : std::uint64_t{1} << 55) << 8) |
                            static_cast<std::uint64_t>(r & 255);
  if (auto it = lexicalSlots.find(key); it != lexicalSlots.end()) {
    lexicalReach& m = lexicalMemo[it->second];
    m.used = ++lexicalClock;
    return !m.reaches.contains(q);
  }

  if (lexicalPredStart.size() != slots + 1) {
    lexicalPredStart.assign(slots + 1, 0);
    lexicalPreds.clear();
    for (std::size_t pc = 0; pc < slots; ++pc)
      for (int s : f.successors.get(static_cast<int>(pc)))
        if (s >= 0 && static_cast<std::size_t>(s) < slots) ++lexicalPredStart[static_cast<std::size_t>(s) + 1];
    for (std::size_t pc = 0; pc < slots; ++pc) lexicalPredStart[pc + 1] += lexicalPredStart[pc];
    lexicalPreds.assign(lexicalPredStart.back(), 0);
    std::vector<std::uint32_t> fill(lexicalPredStart.begin(), lexicalPredStart.end() - 1);
    for (std::size_t pc = 0; pc < slots; ++pc)
      for (int s : f.successors.get(static_cast<int>(pc)))
        if (s >= 0 && static_cast<std::size_t>(s) < slots) lexicalPreds[fill[static_cast<std::size_t>(s)]++] = static_cast<int>(pc);
  }

  // A walk forward stays inside the scope and does not pass its start; the
  // positions it may start from and still meet a write are those a write
  // reaches backwards through the same positions.
  auto inside = [&](int pc) {
    if (scope == nullptr) return true;
    if (pc == scope->start) return false;
    return !scope->pcs || scope->pcs->contains(pc);
  };
  pcSet reaches(slots);
  reachStack.clear();
  auto kill = [&](int pc) {
    if (inside(pc) && reaches.insert(pc)) reachStack.push_back(pc);
  };
  auto killerAt = [&](int pc) {
    if (f.writes.get(pc).has(r)) kill(pc);
  };
  if (scope != nullptr && scope->pcs)
    scope->pcs->forEach(killerAt);
  else
    for (std::size_t pc = 0; pc < slots; ++pc) killerAt(static_cast<int>(pc));
  for (const auto& [c, info] : f.closures)
    for (const Instruction& cap : info.captures)
      if (kindOf(cap) == captureKind::byReference && cap.B == r && c >= 0 && static_cast<std::size_t>(c) < slots)
        kill(c);
  while (!reachStack.empty()) {
    const auto pc = static_cast<std::size_t>(reachStack.back());
    reachStack.pop_back();
    for (std::uint32_t e = lexicalPredStart[pc]; e < lexicalPredStart[pc + 1]; ++e) kill(lexicalPreds[e]);
  }

  const bool out = !reaches.contains(q);
  constexpr std::size_t kKept = 256 + 16;
  std::size_t slot = lexicalMemo.size();
  if (slot < kKept) {
    lexicalMemo.emplace_back();
  } else {
    slot = 0;
    for (std::size_t i = 1; i < lexicalMemo.size(); ++i)
      if (lexicalMemo[i].used < lexicalMemo[slot].used) slot = i;
    lexicalSlots.erase(lexicalMemo[slot].key);
  }
  lexicalMemo[slot] = lexicalReach{key, ++lexicalClock, std::move(reaches)};
  lexicalSlots.emplace(key, slot);
  return out;
}

void Function::initValCaptureDefs() {
  const decompiler::facts& f = *facts;
  if (!normal() || !f.defUse || f.closures.empty()) return;
  for (const auto& [a, info] : f.closures) {
    const Instruction* closure = f.instructions.get(a);
    if (closure == nullptr) continue;
    for (const Instruction& cap : info.captures) {
      if (kindOf(cap) != captureKind::byValue) continue;
      const int b = cap.B;
      if (b == closure->A || boxed.has(b) || exposed(b, a)) continue;
      if (!lexical(b, a, info.nextPC)) continue;
      const auto defs = f.defUse->UseDefs(defSite{a, b});
      if (defs.size() != 1 || defs[0] < 0) continue;
      auto [it, inserted] = valCaptureDefCap_.try_emplace(coveredKey{defs[0], b}, a);
      if (!inserted && it->second < a) it->second = a;
    }
  }
}

regMask Function::uncovered() const {
  regMask out;
  if (!normal()) return out;
  const decompiler::facts& f = *facts;
  for (const auto& [r, pcs] : f.captured) {
    if (boxed.has(r) || !f.reused.has(r)) continue;
    for (int p : pcs) {
      const coveredKey key{p, r};
      if (f.reusedCaptures.contains(key) && !covered.contains(key)) {
        out.add(r);
        break;
      }
    }
  }
  return out;
}

}  // namespace mordwyn::decompiler
