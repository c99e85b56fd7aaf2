/*
 * Writes, recognises and strips the marker lines that travel among emitted lines. Two tests of
 * different strictness carry the rest: the parser accepts a tag only with a valid positive number,
 * while the sentinel test takes any line that starts with the tag's head. Line numbers come from
 * the first and the skipping of markers from the second, so a malformed tag yields no number but
 * is still not taken for code.
 */
#include <algorithm>
#include <limits>

#include "common/unicode.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text {

std::string makeExactLineTag(std::int64_t n) {
  std::string out(exactLineTagHead);
  out += std::to_string(n);
  return out;
}

namespace {

// A base-10 integer with an optional sign and at least one digit, nothing
// else, within the signed 64-bit range.
bool parseSignedDecimal(std::string_view text, std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::uint64_t magnitude = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, so the unsigned value cannot wrap: after 1844674407370955161 a
    // digit 5 still fits, a 6 is refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // The negative side reaches one further, to 2^63; negating in unsigned arithmetic below keeps
  // that value from overflowing.
  const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
  if (magnitude > limit) return false;
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}


}  // namespace

ExactLineTag parseExactLineTag(std::string_view line) {
  const std::string_view t = trimLineText(line);
  if (t.size() <= 3 || !t.starts_with(exactLineTagHead)) return std::nullopt;
  std::int64_t n = 0;
  if (!parseSignedDecimal(t.substr(exactLineTagHead.size()), n) || n <= 0) return std::nullopt;
  return n;
}

bool isLineSentinel(std::string_view line) {
  const std::string_view t = trimLineText(line);
  return t == lineGapSentinel || t.starts_with(exactLineTagHead);
}

SingleRealLine singleRealLine(const Lines& lines) {
  const std::string* real = nullptr;
  std::int64_t tag = 0;
  for (const auto& line : lines) {
    if (const ExactLineTag parsed = parseExactLineTag(line)) {
      // Later tags overwrite earlier ones until the real line is met: tags 5 and 7, the line, then
      // tag 9 give 7.
      if (real == nullptr) tag = *parsed;
      continue;
    }
    if (isLineSentinel(line)) continue;
    // A second real line drops the tag too; an empty line counts as real.
    if (real != nullptr) return {};
    real = &line;
  }
  if (real == nullptr) return {"", tag, false};
  return {*real, tag, true};
}

PeeledTag peelLeadingExactTag(Lines lines) {
  if (lines.empty() || !parseExactLineTag(lines.front())) return {"", std::move(lines)};
  PeeledTag out;
  out.tag = std::move(lines.front());
  lines.erase(lines.begin());
  out.rest = std::move(lines);
  return out;
}

std::int64_t minTargetLineInLines(const Lines& lines) {
  // 0 can stand for "none yet" because valid tags are above 0.
  std::int64_t best = 0;
  for (const auto& line : lines)
    if (const ExactLineTag parsed = parseExactLineTag(line); parsed && (best == 0 || *parsed < best)) best = *parsed;
  return best;
}

Lines stripLineGapSentinels(Lines lines) {
  auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return isLineSentinel(l); });
  if (first == lines.end()) return lines;
  // Lines before the first marker stay untouched, and the others keep their order.
  lines.erase(std::remove_if(first, lines.end(), [](const std::string& l) { return isLineSentinel(l); }), lines.end());
  return lines;
}

}  // namespace mordwyn::decompiler::text
