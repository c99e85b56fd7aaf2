// The scope scan with its shortcuts against the scan that reads every
// register line and asks the value rule afresh: every "rN = ..." and
// "local rN ..." line asks where rN's scope ends, once per candidate name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "decompiler/naming/local_renaming.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/register_usage_index.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::naming_test {

// index must be the line index the usage index (when given) was built on;
// both may be older than the lines, as in a rename step.
inline void expectSameScopeEnds(const Lines& lines, const RegLineIndex& index, RegisterUsageIndex* usage = nullptr) {
  RhsCandidateCache cache;
  const LineDocument document(lines);
  PromotionIndex promotions(lines, "r", document);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = naming_detail::trimmedLine(lines[i]);
    if (t.substr(0, 6) == "local ") t.remove_prefix(6);
    std::size_t n = 0;
    while (n < t.size() && (n == 0 ? t[n] == 'r' : (t[n] >= '0' && t[n] <= '9'))) ++n;
    if (n < 2) continue;
    const std::string reg(t.substr(0, n));
    const std::size_t k = indentOf(lines[i]);
    const std::size_t stop = blockEnd(lines, i, static_cast<std::ptrdiff_t>(k));
    const std::vector<std::size_t>* regLines = registerLines(index, reg);
    for (const std::string_view name : {std::string_view{}, std::string_view{"now"}, std::string_view{"part"}}) {
      const effectiveScopeEnd fresh = findEffectiveScopeEnd(lines, i + 1, stop, k, reg, name, "r", regLines, &promotions);
      const effectiveScopeEnd quick =
          findEffectiveScopeEnd(lines, i + 1, stop, k, reg, name, "r", regLines, &promotions, &cache, usage);
      ASSERT_EQ(fresh.end, quick.end) << "line " << i << ": " << lines[i];
      ASSERT_EQ(fresh.redeclaration, quick.redeclaration) << "line " << i << ": " << lines[i];
    }
  }
}

inline void expectSameScopeEnds(const Lines& lines) { expectSameScopeEnds(lines, buildRegLineIndex(lines, "r")); }

}  // namespace mordwyn::decompiler::naming_test
