// Emitted source as a list of lines, and the two marker lines that travel in
// such lists without ever reaching the final text.
//
// A line is a byte string without terminator; marker lines hold a NUL byte,
// so lines are never handled as C strings. Blocks nest by four spaces.
//
//   lineGapSentinel  "--\0"        the source had a blank line before the next statement
//   exactLineTag     "--\0L<n>"    the next real line comes from source line n (n >= 1)
//
// Every marker test looks at the line trimmed of white space, so markers are
// recognised at any indentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mordwyn::decompiler::text {

using Lines = std::vector<std::string>;

inline constexpr std::string_view lineGapSentinel{"--\0", 3};
inline constexpr std::string_view exactLineTagHead{"--\0L", 4};

// The exactLineTag text for source line n (callers pass n >= 1).
std::string makeExactLineTag(std::int64_t n);

// Where emitted text gets exact-line tags: in exact mode, for a function
// with a source line for every code word. Every writer of a tag asks this,
// so the test lives here once. Off by default.
class ExactLineTags {
 public:
  ExactLineTags() = default;
  ExactLineTags(bool exactMode, bool hasLineInfo) : on_(exactMode && hasLineInfo) {}
  bool on() const { return on_; }
  // The tag of source line n; "" when tags are off or n is below 1.
  std::string tag(std::int64_t n) const { return on_ && n >= 1 ? makeExactLineTag(n) : std::string(); }

 private:
  bool on_ = false;
};

// The source line of a valid tag: the head followed by a decimal integer
// above 0 (an optional sign, digits only, within 64 bits); nothing for any
// other line.
using ExactLineTag = std::optional<std::int64_t>;
ExactLineTag parseExactLineTag(std::string_view line);

// A marker line of either kind; for a tag only the four head bytes count.
bool isLineSentinel(std::string_view line);

struct SingleRealLine {
  std::string line;        // the only real line, untrimmed ("" when not ok)
  std::int64_t tag = 0;    // the last valid tag before it (when none exists: the last in the list)
  bool ok = false;
};
// The only line that is not a marker, with the source line of the tag before it.
SingleRealLine singleRealLine(const Lines& lines);

struct PeeledTag {
  std::string tag;  // the first line exactly as it stands, or "" when it is no valid tag
  Lines rest;
};
PeeledTag peelLeadingExactTag(Lines lines);

// The smallest valid tag number in the list, 0 when there is none.
std::int64_t minTargetLineInLines(const Lines& lines);

// The list without marker lines of either kind (invalid tags included). A
// list without markers comes back as it was given (no copy when moved in).
Lines stripLineGapSentinels(Lines lines);

// Every non-empty line four spaces deeper; empty lines stay empty.
Lines indentLines(Lines lines);

// The ASCII white space: blank, tab, line feed, vertical tab, form feed and
// carriage return.
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// starts_with in a shape that inlines in per-line loops, where the
// library's out-of-line call measured each literal again.
inline bool startsWith(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && std::char_traits<char>::compare(text.data(), head.data(), head.size()) == 0;
}

// The number of leading 0x20 bytes.
std::size_t indentOf(std::string_view line);

// Where `needle` first occurs in `text` (npos: nowhere; an empty needle at
// 0): string_view::find, with each candidate's first byte found by memchr,
// which the per-line readers measured several times faster.
std::size_t findText(std::string_view text, std::string_view needle);

// trimWhiteSpace, answered without decoding when both ends are plain ASCII
// (the common case for emitted code).
std::string_view trimLineText(std::string_view text);

// A multi-line text nested one level deeper: four spaces after each line
// break (the first line is the caller's to place).
std::string indentFollowingLines(std::string_view text);

}  // namespace mordwyn::decompiler::text
