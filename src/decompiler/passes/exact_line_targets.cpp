#include "decompiler/passes/exact_line_targets.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace mordwyn::decompiler::passes {

namespace {

// Which entries form one longest rising run of the values that are at
// least `first`: patience sorting, n log n.
std::vector<bool> longestRisingRun(const std::vector<std::int64_t>& lines, std::int64_t first) {
  const std::size_t n = lines.size();
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> tails;  // tails[k]: the entry ending the best run of length k + 1 found so far
  std::vector<std::size_t> previous(n, none);
  for (std::size_t i = 0; i < n; ++i) {
    if (lines[i] < first) continue;
    const auto at = std::lower_bound(tails.begin(), tails.end(), lines[i],
                                     [&](std::size_t t, std::int64_t value) { return lines[t] < value; });
    // Of statements on one line the first stays in the run: those after it
    // then join its line instead of pulling it back.
    if (at != tails.end() && lines[*at] == lines[i]) continue;
    if (at != tails.begin()) previous[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<bool> kept(n, false);
  for (std::size_t i = tails.empty() ? none : tails.back(); i != none; i = previous[i]) kept[i] = true;
  return kept;
}

}  // namespace

std::vector<std::int64_t> exactLineTargets(const std::vector<std::int64_t>& lines, std::int64_t first) {
  const std::vector<bool> kept = longestRisingRun(lines, first);
  const std::size_t n = lines.size();
  std::vector<std::int64_t> next(n, std::numeric_limits<std::int64_t>::max());
  for (std::size_t i = n; i-- > 1;) next[i - 1] = kept[i] ? lines[i] : next[i];
  std::vector<std::int64_t> out(lines);
  std::int64_t previous = first;
  for (std::size_t i = 0; i < n; ++i) {
    if (kept[i]) {
      previous = lines[i];
      continue;
    }
    const std::int64_t high = next[i] - 1;
    out[i] = high < previous ? previous : std::clamp(lines[i], previous, high);
  }
  return out;
}

}  // namespace mordwyn::decompiler::passes
