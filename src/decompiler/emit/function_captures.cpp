// What the function state knows about closures: which by-value captures may
// stay plain references to the parent's local, which definitions closures
// capture by value, and which by-reference captures need boxes next time.
#include <limits>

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

  // One stamp per position (the end of the code included); a new generation
  // per call instead of clearing, and a clear when the counter would wrap.
  const std::size_t slots = proto_.Code.size() + 1;
  if (reachStamp.size() != slots) {
    reachStamp.assign(slots, 0);
    reachGen = 0;
  }
  if (reachGen == std::numeric_limits<std::uint32_t>::max()) {
    std::fill(reachStamp.begin(), reachStamp.end(), 0);
    reachGen = 0;
  }
  const std::uint32_t gen = ++reachGen;

  reachStack.clear();
  reachStack.push_back(q);
  while (!reachStack.empty()) {
    const int pc = reachStack.back();
    reachStack.pop_back();
    if (pc < 0 || static_cast<std::size_t>(pc) >= slots) continue;
    if (reachStamp[static_cast<std::size_t>(pc)] == gen) continue;
    reachStamp[static_cast<std::size_t>(pc)] = gen;
    if (scope != nullptr) {
      if (pc == scope->start) continue;
      if (scope->pcs && !scope->pcs->contains(pc)) continue;
    }
    if (f.writes.get(pc).has(r)) return false;
    if (auto c = f.closures.find(pc); c != f.closures.end())
      for (const Instruction& cap : c->second.captures)
        if (cap.A == 1 && cap.B == r) return false;
    for (int s : f.successors.get(pc)) reachStack.push_back(s);
  }
  return true;
}

void Function::initValCaptureDefs() {
  const decompiler::facts& f = *facts;
  if (!normal() || !f.defUse || f.closures.empty()) return;
  for (const auto& [a, info] : f.closures) {
    const Instruction* closure = f.instructions.get(a);
    if (closure == nullptr) continue;
    for (const Instruction& cap : info.captures) {
      if (cap.A != 0) continue;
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
