// Merge resolution of reaching definitions: which sites reach the merges
// that reads meet, and which reads each site reaches through the merges it
// flows into. Both run per register, after the block values have settled.
#include <algorithm>
#include <cstdint>

#include "common/error.h"
#include "decompiler/flow/def_use_builder.h"

namespace mordwyn::decompiler::flow {

// The sites that reach the merges the reads meet, each merge resolved once.
//
// A merge reaches the sites that flow into it directly plus everything the
// merges feeding it reach. Walking back from every read separately costs
// the length of the chain behind it per read, quadratic for a long chain
// of merges. Instead the merges behind the reads are split into strongly
// connected components (Tarjan, with an explicit stack), which come out
// feeders first; a component's set is then the union of its direct sites
// and its feeders' finished sets.
//
// Only components that a read meets, or that feed two or more components,
// keep a set of their own. Any other component feeds exactly one, and is
// walked through as part of the first kept component above it, once; so a
// long chain of merges behind a single read costs one walk, not a set per
// link. A kept set equal to its largest feeder's set shares that storage.
void DefUseBuilder::resolveMerges(const std::vector<int>& seen, int sites, int mergeBase, int param) {
  for (int b : nodeTouched_) {
    nodeIndex_[static_cast<std::size_t>(b)] = -1;
    sccOf_[static_cast<std::size_t>(b)] = -1;
  }
  nodeTouched_.clear();
  sccStart_.assign(1, 0);
  sccMembers_.clear();
  memo_.clear();
  if (std::none_of(seen.begin(), seen.end(), [&](int v) { return v >= sites; })) return;

  // The merge that block m's predecessor edge e brings in, or -1.
  auto feeder = [&](std::uint32_t e) {
    const int o = outValue(blocks_.pred[e]);
    return o >= mergeBase ? o - mergeBase : -1;
  };

  int counter = 0;
  std::vector<std::pair<int, std::uint32_t>>& frames = tarjanFrames_;  // merge, next predecessor entry
  std::vector<int>& open = tarjanStack_;
  frames.clear();
  open.clear();
  auto enter = [&](int m) {
    const auto um = static_cast<std::size_t>(m);
    nodeIndex_[um] = nodeLow_[um] = counter++;
    nodeTouched_.push_back(m);
    open.push_back(m);
    frames.emplace_back(m, blocks_.predOffset[um]);
  };
  for (int v : seen) {
    if (v < sites || nodeIndex_[static_cast<std::size_t>(v - mergeBase)] >= 0) continue;
    enter(v - mergeBase);
    while (!frames.empty()) {
      const int m = frames.back().first;
      const auto um = static_cast<std::size_t>(m);
      std::uint32_t& e = frames.back().second;
      if (e < blocks_.predOffset[um + 1]) {
        const int w = feeder(e++);
        if (w < 0) continue;
        const auto uw = static_cast<std::size_t>(w);
        if (nodeIndex_[uw] < 0)
          enter(w);
        else if (sccOf_[uw] < 0)  // still open: part of the current path's component
          nodeLow_[um] = std::min(nodeLow_[um], nodeIndex_[uw]);
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) {
        const auto up = static_cast<std::size_t>(frames.back().first);
        nodeLow_[up] = std::min(nodeLow_[up], nodeLow_[um]);
      }
      if (nodeLow_[um] != nodeIndex_[um]) continue;
      const int c = static_cast<int>(sccStart_.size()) - 1;
      for (;;) {
        const int w = open.back();
        open.pop_back();
        sccOf_[static_cast<std::size_t>(w)] = c;
        sccMembers_.push_back(w);
        if (w == m) break;
      }
      sccStart_.push_back(static_cast<std::uint32_t>(sccMembers_.size()));
    }
  }

  const std::size_t comps = sccStart_.size() - 1;
  sccKeep_.assign(comps, 0);
  sccLastParent_.assign(comps, -1);
  sccOffset_.assign(comps, 0);
  sccCount_.assign(comps, 0);
  sccStamp_.assign(comps, 0);
  siteStamp_.assign(static_cast<std::size_t>(sites), 0);
  if (epoch_ > UINT32_MAX - comps - 1) {  // nodeStamp_ outlives a register
    std::fill(nodeStamp_.begin(), nodeStamp_.end(), 0);
    epoch_ = 0;
  }
  for (int v : seen)
    if (v >= sites) sccKeep_[static_cast<std::size_t>(sccOf_[static_cast<std::size_t>(v - mergeBase)])] = 2;
  for (std::size_t c = 0; c < comps; ++c)
    for (std::uint32_t k = sccStart_[c]; k < sccStart_[c + 1]; ++k) {
      const auto m = static_cast<std::size_t>(sccMembers_[k]);
      for (std::uint32_t e = blocks_.predOffset[m]; e < blocks_.predOffset[m + 1]; ++e) {
        const int w = feeder(e);
        if (w < 0) continue;
        const auto d = static_cast<std::size_t>(sccOf_[static_cast<std::size_t>(w)]);
        if (d == c || sccLastParent_[d] == static_cast<int>(c)) continue;
        sccLastParent_[d] = static_cast<int>(c);
        if (sccKeep_[d] < 2) ++sccKeep_[d];  // 1: one parent so far, 2: kept
      }
    }

  // Feeders come first, so every kept set a walk meets is finished.
  std::vector<int>& stack = mergeStack_;
  for (std::size_t c = 0; c < comps; ++c) {
    if (sccKeep_[c] < 2) continue;
    ++epoch_;
    const std::size_t first = memo_.size();
    std::size_t widest = comps;  // the largest kept feeder met
    auto meetSite = [&](int o) {
      ++out_.steps_;
      if (isEndOnly(o)) return;
      if (siteStamp_[static_cast<std::size_t>(o)] != epoch_) {
        siteStamp_[static_cast<std::size_t>(o)] = epoch_;
        memo_.push_back(o);
      }
    };
    stack.clear();
    for (std::uint32_t k = sccStart_[c]; k < sccStart_[c + 1]; ++k) {
      nodeStamp_[static_cast<std::size_t>(sccMembers_[k])] = epoch_;
      stack.push_back(sccMembers_[k]);
    }
    while (!stack.empty()) {
      const auto m = static_cast<std::size_t>(stack.back());
      stack.pop_back();
      if (param != 0 && static_cast<int>(m) == blocks_.entry) meetSite(0);
      for (std::uint32_t e = blocks_.predOffset[m]; e < blocks_.predOffset[m + 1]; ++e) {
        ++out_.steps_;
        const int o = outValue(blocks_.pred[e]);
        if (o < 0) continue;
        if (o < sites) {
          meetSite(o);
          continue;
        }
        const auto w = static_cast<std::size_t>(o - mergeBase);
        if (nodeStamp_[w] == epoch_) continue;
        nodeStamp_[w] = epoch_;
        const auto d = static_cast<std::size_t>(sccOf_[w]);
        if (sccKeep_[d] < 2) {
          stack.push_back(static_cast<int>(w));
          continue;
        }
        if (sccStamp_[d] == epoch_) continue;
        sccStamp_[d] = epoch_;
        // By index: memo_ grows while its older ranges are read.
        for (std::uint32_t j = 0; j < sccCount_[d]; ++j) meetSite(memo_[sccOffset_[d] + j]);
        if (widest == comps || sccCount_[d] > sccCount_[widest]) widest = d;
      }
    }
    const std::size_t count = memo_.size() - first;
    if (widest != comps && count == sccCount_[widest]) {
      memo_.resize(first);
      sccOffset_[c] = sccOffset_[widest];
      sccCount_[c] = sccCount_[widest];
      continue;
    }
    MORDWYN_CHECK(memo_.size() <= UINT32_MAX, "reaching definition sets too large");
    // Only the lowest sites are kept: the lowest of a union are among the
    // lowest of its parts, so the truncated feeder sets give the same.
    std::sort(memo_.begin() + static_cast<std::ptrdiff_t>(first), memo_.end());
    const std::size_t kept = std::min(count, keep_);
    memo_.resize(first + kept);
    sccOffset_[c] = static_cast<std::uint32_t>(first);
    sccCount_[c] = static_cast<std::uint32_t>(kept);
  }
}

// The uses of every site, the highest `keep` of them: the reads that see
// the site itself, and those that see a merge it flows into. A merge's
// reads are gathered consumers first (components are numbered feeders
// first), each component handing its highest reads to the components and
// sites that feed it; so a long chain costs keep per link, where listing
// every pair would cost the chain's square.
void DefUseBuilder::collectUses(std::span<const int> readers, std::span<const int> writers,
                                const std::vector<int>& seen, int sites, int mergeBase, int param, int r) {
  const std::size_t comps = seen.empty() || sccStart_.empty() ? 0 : sccStart_.size() - 1;
  const auto nsites = static_cast<std::size_t>(sites);
  if (siteUses_.size() < nsites) siteUses_.resize(nsites);
  for (std::size_t s = 0; s < nsites; ++s) siteUses_[s].clear();
  if (compUses_.size() < comps) compUses_.resize(comps);
  for (std::size_t c = 0; c < comps; ++c) compUses_[c].clear();

  auto add = [&](TopPositions& top, int pc) {
    ++out_.steps_;
    top.add(pc, keep_);
  };
  for (std::size_t t = 0; t < readers.size(); ++t) {
    const int v = seen[t];
    if (v < 0) continue;
    const int pc = order_[static_cast<std::size_t>(readers[t])];
    if (v < sites)
      add(siteUses_[static_cast<std::size_t>(v)], pc);
    else
      add(compUses_[static_cast<std::size_t>(sccOf_[static_cast<std::size_t>(v - mergeBase)])], pc);
  }
  for (std::size_t c = comps; c-- > 0;) {
    const TopPositions& fromList = compUses_[c];
    const std::span<const int> from = fromList.view();
    if (from.empty()) continue;
    for (std::uint32_t k = sccStart_[c]; k < sccStart_[c + 1]; ++k) {
      const auto m = static_cast<std::size_t>(sccMembers_[k]);
      if (param != 0 && static_cast<int>(m) == blocks_.entry)
        for (int pc : from) add(siteUses_[0], pc);
      for (std::uint32_t e = blocks_.predOffset[m]; e < blocks_.predOffset[m + 1]; ++e) {
        ++out_.steps_;
        const int o = outValue(blocks_.pred[e]);
        if (o < 0) continue;
        TopPositions& to = o < sites ? siteUses_[static_cast<std::size_t>(o)]
                                     : compUses_[static_cast<std::size_t>(sccOf_[static_cast<std::size_t>(o - mergeBase)])];
        if (&to == &fromList) continue;
        for (int pc : from) add(to, pc);
      }
    }
  }
  for (std::size_t s = 0; s < nsites; ++s)
    if (!siteUses_[s].empty() && !isEndOnly(static_cast<int>(s)))
      store(defUseEntries_, DefSite{sitePc(writers, param, static_cast<int>(s)), r}, siteUses_[s].view());
}

// The sites the merge at block `root` reaches, ascending; resolveMerges
// has resolved every merge a read meets.
std::span<const int> DefUseBuilder::sitesOfMerge(int root) const {
  const auto c = static_cast<std::size_t>(sccOf_.at(static_cast<std::size_t>(root)));
  MORDWYN_CHECK(sccKeep_.at(c) >= 2, "merge read but not resolved");
  return std::span<const int>(memo_).subspan(sccOffset_[c], sccCount_[c]);
}

}  // namespace mordwyn::decompiler::flow
