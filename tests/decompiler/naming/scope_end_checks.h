// The scope scan through the usage index's stop lists against the same scan
// reading every register line directly: every "rN = ..." and "local rN ..."
// line asks where rN's scope ends, once per candidate name, in two sessions
// over the same lines.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "decompiler/naming/local_renaming.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/rename_session.h"

namespace mordwyn::decompiler::naming::naming_test {

// A session that reads every range directly, and one that reads every
// range through the trees.
inline constexpr std::size_t kDirectAlways = std::numeric_limits<std::size_t>::max();

inline void expectSameScopeEnds(RenameSession& trees, RenameSession& direct) {
  const text::Lines& lines = direct.lines();
  ASSERT_EQ(trees.lines(), lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = naming_detail::trimmedLine(lines[i]);
    if (t.substr(0, 6) == "local ") t.remove_prefix(6);
    std::size_t n = 0;
    while (n < t.size() && (n == 0 ? t[n] == 'r' : (t[n] >= '0' && t[n] <= '9'))) ++n;
    if (n < 2) continue;
    const std::string reg(t.substr(0, n));
    const std::size_t k = text::indentOf(lines[i]);
    const std::size_t stop = direct.document().blockEnd(i, static_cast<std::ptrdiff_t>(k));
    for (const std::string_view name : {std::string_view{}, std::string_view{"now"}, std::string_view{"part"}}) {
      const EffectiveScopeEnd plain = findEffectiveScopeEnd(direct, i + 1, stop, k, reg, name);
      const EffectiveScopeEnd indexed = findEffectiveScopeEnd(trees, i + 1, stop, k, reg, name);
      ASSERT_EQ(plain.end, indexed.end) << "line " << i << ": " << lines[i];
      ASSERT_EQ(plain.redeclaration, indexed.redeclaration) << "line " << i << ": " << lines[i];
    }
  }
}

inline void expectSameScopeEnds(const text::Lines& lines) {
  RenameSession trees(lines, "r", 0), direct(lines, "r", kDirectAlways);
  expectSameScopeEnds(trees, direct);
}

}  // namespace mordwyn::decompiler::naming::naming_test
