/*
 * Finds copied bodies by using line numbers to choose which callees to try. Eligible callees are
 * grouped by first line, then each caller is scanned in instruction order, and the callees that
 * start on the current instruction's line are tested for access, for a match and for safety. The
 * best match is kept and the scan resumes at its exit. Call lines are settled last, once the
 * caller's list is complete.
 */
#include "decompiler/deinline/deinline_search.h"

#include <unordered_map>

#include "decompiler/deinline/call_lines.h"
#include "decompiler/deinline/inlined_call_match.h"
#include "decompiler/deinline/match_safety.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::deinline {

namespace {

// One line entry per code word lets lineInfo be indexed directly by pc.
bool fullLines(const bytecode::Proto& proto) { return !proto.code.empty() && proto.lineInfo.size() == proto.code.size(); }

// Ranking of two accepted matches at one position.
bool better(const InlineMatch& a, const InlineMatch& b) {
  // The longer window wins, so 10 to 18 beats 10 to 14; then more matched template values, then
  // fewer parameters. A full tie gives false both ways, which leaves the earlier match in place.
  const int la = a.exitPC - a.startPC;
  const int lb = b.exitPC - b.startPC;
  if (la != lb) return la > lb;
  if (a.specificity != b.specificity) return a.specificity > b.specificity;
  return a.paramArgs.size() < b.paramArgs.size();
}

}  // namespace

bool calleeAccessible(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int caller, int callee, int pc) {
  const std::size_t n = infos.size();
  if (caller < 0 || callee < 0 || static_cast<std::size_t>(caller) >= n || static_cast<std::size_t>(callee) >= n)
    return false;
  const auto& d = infos[static_cast<std::size_t>(callee)].uniqueDef;
  if (!d || d->parent < 0 || static_cast<std::size_t>(d->parent) >= n) return false;
  const ProtoInfo& parent = infos[static_cast<std::size_t>(d->parent)];
  if (d->parent == caller) {
    if (d->pc >= pc) return false;
    // The range starts at the end of the captures, past the closure's own write to the register.
    return regUnmodifiedBetween(parent, d->destReg, d->endCapPC, pc);
  }
  // Climb through the creators until one is made by the callee's own creator; e is then the
  // definition of that function.
  std::vector<char> seen(n, 0);
  int cur = caller;
  const ClosureDef* e = nullptr;
  while (true) {
    if (cur < 0 || static_cast<std::size_t>(cur) >= n || seen[static_cast<std::size_t>(cur)]) return false;
    seen[static_cast<std::size_t>(cur)] = 1;
    const auto& def = infos[static_cast<std::size_t>(cur)].uniqueDef;
    if (!def) return false;
    e = &*def;
    if (def->parent == d->parent) break;
    cur = def->parent;
  }
  // Both positions lie in the shared creator here, and pc plays no part. A callee made at 4 can be
  // captured by a chain closure made at 9, but not the other way round.
  if (d->pc >= e->pc) return false;
  (void)bytecode;
  return regUnmodifiedBetween(parent, d->destReg, d->endCapPC, e->pc);
}

DeinlineSearch findDeinlineMatchesWithDecoded(const bytecode::Bytecode& bytecode, bool roblox, const bytecode::DecodedProgram& program) {
  DeinlineSearch out;
  if (bytecode.protos.size() < 2) return out;
  out.infos = analyzeForDeinlineWithDecoded(bytecode, roblox, program);
  if (!out.infos) return out;
  const std::vector<ProtoInfo>& infos = *out.infos;
  const int count = static_cast<int>(bytecode.protos.size());

  std::unordered_map<std::int64_t, std::vector<int>> byFirstLine;
  for (int i = 0; i < count; ++i) {
    if (i == bytecode.main) continue;
    const bytecode::Proto& p = bytecode.protos[static_cast<std::size_t>(i)];
    const ProtoInfo& info = infos[static_cast<std::size_t>(i)];
    // These conditions depend on the callee alone, so they are settled once here and not at each
    // caller position.
    if (!info.uniqueDef || p.variadic || !fullLines(p) || p.lineDefined <= 0 || info.nrets < 0 || info.hasClosure ||
        info.hasCloseUV || info.firstLine <= 0)
      continue;
    // Indexes are added in ascending order, so the lowest one wins a full tie in better().
    byFirstLine[info.firstLine].push_back(i);
  }
  if (byFirstLine.empty()) return out;

  for (int c = 0; c < count; ++c) {
    const bytecode::Proto& cp = bytecode.protos[static_cast<std::size_t>(c)];
    const ProtoInfo& ci = infos[static_cast<std::size_t>(c)];
    if (!fullLines(cp) || ci.order == nullptr) continue;
    const std::vector<int>& order = *ci.order;
    // Liveness is computed at most once per caller, and only when a match first asks for it. The
    // flag keeps a failed computation from being repeated.
    std::optional<flow::Facts> liveness;
    bool livenessTried = false;
    auto ensureLiveness = [&]() -> const flow::Facts* {
      if (!livenessTried) {
        livenessTried = true;
        auto r = flow::computeLivenessFacts(bytecode, roblox, c, *ci.insts, order);
        if (r.ok()) liveness = std::move(r).value();
      }
      return liveness ? &*liveness : nullptr;
    };
    std::vector<InlineMatch> found;
    std::size_t j = 0;
    while (j < order.size()) {
      const int pc = order[j];
      std::optional<InlineMatch> best;
      const auto group = byFirstLine.find(cp.lineInfo[static_cast<std::size_t>(pc)]);
      if (group != byFirstLine.end()) {
        for (const int f : group->second) {
          if (f == c || !calleeAccessible(bytecode, infos, c, f, pc)) continue;
          auto m = matchInlinedCall(bytecode, infos, c, static_cast<int>(j), f);
          if (!m) continue;
          const flow::Facts* live = ensureLiveness();
          // Safety cannot be judged without liveness, so a caller whose facts fail gets no
          // matches.
          if (live == nullptr || !isMatchSafe(bytecode, infos, *live, *m)) continue;
          if (!best || better(*m, *best)) best = std::move(m);
        }
      }
      if (!best) {
        ++j;
        continue;
      }
      // Read before the move, which leaves best unfit for use.
      const int exit = best->exitPC;
      found.push_back(std::move(*best));
      const int next = ci.indexOf(exit);
      // An exit with no place in the order, such as the code size when the window ends the caller,
      // leaves nothing to scan.
      if (next < 0) break;
      j = static_cast<std::size_t>(next);
    }
    if (found.empty()) continue;
    // A nonempty list means the facts were already obtained, so this returns the cached ones.
    if (const flow::Facts* live = ensureLiveness()) resolveInlinedCallLines(bytecode, infos, *live, c, found);
    out.matches[c] = std::move(found);
  }
  return out;
}

}  // namespace mordwyn::decompiler::deinline
