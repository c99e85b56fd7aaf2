#include "decompiler/deinline/deinline_search.h"

#include <unordered_map>

#include "decompiler/deinline/call_lines.h"
#include "decompiler/deinline/inlined_call_match.h"
#include "decompiler/deinline/match_safety.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler {

namespace {

bool fullLines(const Proto& proto) { return !proto.Code.empty() && proto.LineInfo.size() == proto.Code.size(); }

// Ranking of two accepted matches at one position.
bool better(const inlineMatch& a, const inlineMatch& b) {
  const int la = a.exitPC - a.startPC;
  const int lb = b.exitPC - b.startPC;
  if (la != lb) return la > lb;
  if (a.specificity != b.specificity) return a.specificity > b.specificity;
  return a.paramArgs.size() < b.paramArgs.size();
}

}  // namespace

bool calleeAccessible(const Bytecode& bytecode, const std::vector<protoInfo>& infos, int caller, int callee, int pc) {
  const std::size_t n = infos.size();
  if (caller < 0 || callee < 0 || static_cast<std::size_t>(caller) >= n || static_cast<std::size_t>(callee) >= n)
    return false;
  const auto& d = infos[static_cast<std::size_t>(callee)].uniqueDef;
  if (!d || d->parent < 0 || static_cast<std::size_t>(d->parent) >= n) return false;
  const protoInfo& parent = infos[static_cast<std::size_t>(d->parent)];
  if (d->parent == caller) {
    if (d->pc >= pc) return false;
    return regUnmodifiedBetween(parent, d->destReg, d->endCapPC, pc);
  }
  std::vector<char> seen(n, 0);
  int cur = caller;
  const closureDef* e = nullptr;
  while (true) {
    if (cur < 0 || static_cast<std::size_t>(cur) >= n || seen[static_cast<std::size_t>(cur)]) return false;
    seen[static_cast<std::size_t>(cur)] = 1;
    const auto& def = infos[static_cast<std::size_t>(cur)].uniqueDef;
    if (!def) return false;
    e = &*def;
    if (def->parent == d->parent) break;
    cur = def->parent;
  }
  if (d->pc >= e->pc) return false;
  (void)bytecode;
  return regUnmodifiedBetween(parent, d->destReg, d->endCapPC, e->pc);
}

deinlineSearch findDeinlineMatchesWithDecoded(const Bytecode& bytecode, bool roblox, const DecodedProgram& program) {
  deinlineSearch out;
  if (bytecode.Protos.size() < 2) return out;
  out.infos = analyzeForDeinlineWithDecoded(bytecode, roblox, program);
  if (!out.infos) return out;
  const std::vector<protoInfo>& infos = *out.infos;
  const int count = static_cast<int>(bytecode.Protos.size());

  std::unordered_map<std::int64_t, std::vector<int>> byFirstLine;
  for (int i = 0; i < count; ++i) {
    if (i == bytecode.Main) continue;
    const Proto& p = bytecode.Protos[static_cast<std::size_t>(i)];
    const protoInfo& info = infos[static_cast<std::size_t>(i)];
    if (!info.uniqueDef || p.Variadic || !fullLines(p) || p.LineDefined <= 0 || info.nrets < 0 || info.hasClosure ||
        info.hasCloseUV || info.firstLine <= 0)
      continue;
    byFirstLine[info.firstLine].push_back(i);
  }
  if (byFirstLine.empty()) return out;

  for (int c = 0; c < count; ++c) {
    const Proto& cp = bytecode.Protos[static_cast<std::size_t>(c)];
    const protoInfo& ci = infos[static_cast<std::size_t>(c)];
    if (!fullLines(cp) || ci.order == nullptr) continue;
    const std::vector<int>& order = *ci.order;
    std::optional<facts> liveness;
    bool livenessTried = false;
    auto ensureLiveness = [&]() -> const facts* {
      if (!livenessTried) {
        livenessTried = true;
        auto r = computeLivenessFacts(bytecode, roblox, c, *ci.insts, order);
        if (r.ok()) liveness = std::move(r).value();
      }
      return liveness ? &*liveness : nullptr;
    };
    std::vector<inlineMatch> found;
    std::size_t j = 0;
    while (j < order.size()) {
      const int pc = order[j];
      std::optional<inlineMatch> best;
      const auto group = byFirstLine.find(cp.LineInfo[static_cast<std::size_t>(pc)]);
      if (group != byFirstLine.end()) {
        for (const int f : group->second) {
          if (f == c || !calleeAccessible(bytecode, infos, c, f, pc)) continue;
          auto m = matchInlinedCall(bytecode, infos, c, static_cast<int>(j), f);
          if (!m) continue;
          const facts* live = ensureLiveness();
          if (live == nullptr || !isMatchSafe(bytecode, infos, *live, *m)) continue;
          if (!best || better(*m, *best)) best = std::move(m);
        }
      }
      if (!best) {
        ++j;
        continue;
      }
      const int exit = best->exitPC;
      found.push_back(std::move(*best));
      const int next = ci.indexOf(exit);
      if (next < 0) break;
      j = static_cast<std::size_t>(next);
    }
    if (found.empty()) continue;
    if (const facts* live = ensureLiveness()) resolveInlinedCallLines(bytecode, infos, *live, c, found);
    out.matches[c] = std::move(found);
  }
  return out;
}

}  // namespace mordwyn::decompiler
