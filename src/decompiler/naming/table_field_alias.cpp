/*
 * Derives a name for a variable from the table keys it is stored under, by running a regular
 * expression over chosen lines. One entry point turns a line range into a list of indices and
 * passes it to the other, which scans those lines and checks the text around each match. The
 * accepted keys must agree once lower-camelled; a conflict or no match gives an empty string.
 */
#include <re2/re2.h>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/passes/re2_text.h"
#include "decompiler/naming/script_mode_rules.h"
#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler::naming {

namespace {

const RE2& fieldStorePattern() {
  // Being a function-local static, the pattern is compiled once, on the first call. Group 1 is the
  // key and group 2 the value.
  static const RE2 pattern(R"re(([A-Za-z_][A-Za-z0-9_]*)\s*=\s*([A-Za-z_][A-Za-z0-9_]*)\b)re");
  return pattern;
}

bool endsWithAny(std::string_view text, std::string_view chars) {
  return !text.empty() && chars.find(text.back()) != std::string_view::npos;
}

}  // namespace

std::string inferTableFieldAliasOn(const text::Lines& lines, const std::vector<std::size_t>& candidates,
                                   std::string_view reg, std::string_view prefix) {
  if (reg.empty()) return {};
  const RE2& pattern = fieldStorePattern();
  std::string result;
  for (const std::size_t i : candidates) {
    if (i >= lines.size()) continue;
    const std::string_view line = lines[i];
    if (line.find(reg) == std::string_view::npos) continue;
    std::size_t pos = 0;
    re2::StringPiece groups[3];
    while (pos <= line.size() && pattern.Match(passes::detail::piece(line), pos, line.size(), RE2::UNANCHORED, groups, 3)) {
      // The groups are views into the line, so subtracting pointers gives the match's offset.
      const std::size_t matchStart = static_cast<std::size_t>(groups[0].data() - line.data());
      const std::size_t matchEnd = matchStart + groups[0].size();
      pos = matchEnd > matchStart ? matchEnd : matchStart + 1;
      const std::string_view key = passes::detail::view(groups[1]);
      if (passes::detail::view(groups[2]) != reg || key == reg || bytecode::isLuauKeyword(key) || key.substr(0, 2) == "__" ||
          text::isGeneratedRegName(key, prefix))
        continue;
      const std::string_view after = text::trimLineText(line.substr(matchEnd));
      // The value must end the entry: "Size = v1 + 2" and "Size = v1.x" match the pattern but are
      // dropped here.
      if (!(after.empty() || after[0] == ',' || after[0] == '}' || after.substr(0, 2) == "--")) continue;
      const std::string_view before = text::trimLineText(line.substr(0, matchStart));
      // An entry on its own line has nothing before the key, so a leading space and a final comma
      // have to show that it sits in a table.
      const bool entryLine = before.empty() && !line.empty() && line[0] == ' ' && endsWithAny(text::trimLineText(line), ",");
      // This accepts "t.Size = v1" and "{Size = v1}" but turns away "local Size = v1", where the
      // text before the key ends in "local".
      if (!endsWithAny(before, "{,.") && !entryLine) continue;
      std::string name = text::lowerCamel(key);
      if (name.empty() || text::isGeneratedRegName(name, prefix)) continue;
      if (result.empty()) {
        result = std::move(name);
      } else if (name != result) {
        return {};
      }
    }
  }
  return result;
}

// The end is clamped to the number of lines; an empty range gives no candidates and so an empty
// name.
std::string inferTableFieldAlias(const text::Lines& lines, std::size_t start, std::size_t end, std::string_view reg,
                                 std::string_view prefix) {
  std::vector<std::size_t> candidates;
  for (std::size_t i = start; i < std::min(end, lines.size()); ++i) candidates.push_back(i);
  return inferTableFieldAliasOn(lines, candidates, reg, prefix);
}

}  // namespace mordwyn::decompiler::naming
