/*
 * Works in three phases: it decides how each caller reaches each callee's closure, rebuilds the
 * affected prototypes into a side map, and only then writes to the bytecode. A pair's table entry
 * is -1 when the caller creates the closure itself, otherwise the index of the upvalue that holds
 * it. A new upvalue needs a matching capture where the function's closure is made, so the creators
 * are rewritten too, even with no match of their own. The early returns all come before the first
 * write to the bytecode.
 */
#include "decompiler/deinline/deinline_apply.h"

#include <string>

#include "decompiler/deinline/proto_rewrite.h"

namespace mordwyn::decompiler::deinline {

namespace {

bool validIndex(int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; }

}  // namespace

std::set<int> applyDeinlineMatches(bytecode::Bytecode& bytecode, std::vector<ProtoInfo>& infos,
                                   const std::map<int, std::vector<InlineMatch>>& matches, bool roblox) {
  const std::size_t n = bytecode.protos.size();
  if (infos.size() != n) return {};
  DeinlinePairTable pairs;
  std::map<int, DeinlineCapAdds> captureAdds;
  // Working copies, taken from a prototype on first use, so that several additions to one function
  // build on each other while the bytecode keeps its old values.
  std::map<int, int> upvalueCounts;
  std::map<int, std::vector<std::string>> upvalueNames;
  auto countOf = [&](int p) -> int& {
    auto it = upvalueCounts.find(p);
    if (it == upvalueCounts.end()) it = upvalueCounts.emplace(p, bytecode.protos[static_cast<std::size_t>(p)].upvalues).first;
    return it->second;
  };
  auto namesOf = [&](int p) -> std::vector<std::string>& {
    auto it = upvalueNames.find(p);
    if (it == upvalueNames.end())
      it = upvalueNames.emplace(p, bytecode.protos[static_cast<std::size_t>(p)].upvalueNames).first;
    return it->second;
  };

  // Callers in ascending order, so that added upvalues are numbered the
  // same way on every run.
  for (const auto& [c, list] : matches) {
    if (!validIndex(c, n)) return {};
    for (const InlineMatch& m : list) {
      const int f = m.callee;
      if (!validIndex(f, n) || m.caller != c) return {};
      // The pair may come from an earlier window of this caller, or from the chain of another
      // caller that passes through this one.
      if (pairs.count({c, f})) continue;
      const auto& d = infos[static_cast<std::size_t>(f)].uniqueDef;
      if (!d || !validIndex(d->parent, n)) return {};
      if (c == d->parent) {
        pairs[{c, f}] = -1;
        continue;
      }
      // The chain runs from the caller outward to the function made by the callee's creator. If 1
      // creates the callee and 2, and 2 creates 3, the chain for caller 3 is 3, 2. A repeated
      // function means a cycle and ends the rewrite.
      std::vector<int> chain;
      std::vector<char> seen(n, 0);
      for (int cur = c;;) {
        if (!validIndex(cur, n) || seen[static_cast<std::size_t>(cur)]) return {};
        seen[static_cast<std::size_t>(cur)] = 1;
        chain.push_back(cur);
        const auto& e = infos[static_cast<std::size_t>(cur)].uniqueDef;
        if (!e) return {};
        if (e->parent == d->parent) break;
        cur = e->parent;
      }
      int prev = d->destReg;
      // Outermost first, because an inner function captures the upvalue index that its parent has
      // just been given in prev.
      for (std::size_t k = chain.size(); k-- > 0;) {
        const int p = chain[k];
        const bool first = k + 1 == chain.size();
        int index = -1;
        if (const auto it = pairs.find({p, f}); it != pairs.end()) {
          index = it->second;
        } else {
          // An upvalue that already comes from the callee's register is reused. The position in
          // origins serves as the upvalue index, so new entries must go at the end, in step with
          // the count.
          auto& origins = infos[static_cast<std::size_t>(p)].origins;
          for (std::size_t o = 0; o < origins.size(); ++o) {
            if (origins[o] && origins[o]->proto == d->parent && origins[o]->reg == d->destReg) {
              index = static_cast<int>(o);
              break;
            }
          }
          if (index < 0) {
            int& count = countOf(p);
            // The old count is the new index: a function with 3 upvalues gets index 3 and a count
            // of 4.
            index = count;
            if (index > kMaxUpvalueIndex) return {};
            ++count;
            auto& names = namesOf(p);
            // An empty name list stays empty, since a single added name would land on upvalue 0.
            if (!names.empty()) names.push_back(bytecode.protos[static_cast<std::size_t>(f)].debugName);
            origins.push_back(UpvalOrigin{d->parent, d->destReg, d->pc, false});
            const auto& e = *infos[static_cast<std::size_t>(p)].uniqueDef;
            // In the example above, 2 captures the callee's register by value, and 3 captures that
            // upvalue of 2 by its index.
            captureAdds[e.parent][e.endCapPC].push_back(first ? DeinlineCapAdd{flow::CaptureKind::byValue, d->destReg}
                                                              : DeinlineCapAdd{flow::CaptureKind::upvalue, prev});
          }
          pairs[{p, f}] = index;
        }
        prev = index;
      }
    }
  }

  std::set<int> targets;
  for (const auto& [c, list] : matches)
    if (!list.empty()) targets.insert(c);
  for (const auto& [p, adds] : captureAdds) targets.insert(p);

  const std::vector<InlineMatch> noMatches;
  std::map<int, bytecode::Proto> rebuilt;
  for (const int p : targets) {
    const auto m = matches.find(p);
    const auto caps = captureAdds.find(p);
    bytecode::Proto out;
    if (!rewriteProto(bytecode, infos, p, m == matches.end() ? noMatches : m->second,
                      caps == captureAdds.end() ? nullptr : &caps->second, pairs, roblox, out))
      return {};
    rebuilt.emplace(p, std::move(out));
  }

  std::set<int> changed;
  for (auto& [p, proto] : rebuilt) {
    bytecode.protos[static_cast<std::size_t>(p)] = std::move(proto);
    changed.insert(p);
  }
  // Counts and names come after the whole prototypes, whose assignment would overwrite them.
  for (const auto& [p, count] : upvalueCounts) {
    bytecode.protos[static_cast<std::size_t>(p)].upvalues = count;
    changed.insert(p);
  }
  for (auto& [p, names] : upvalueNames) bytecode.protos[static_cast<std::size_t>(p)].upvalueNames = std::move(names);
  return changed;
}

}  // namespace mordwyn::decompiler::deinline
