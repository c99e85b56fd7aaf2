// Joining statements onto one line in exact mode: what goes between them,
// and the last line of a layout kept together with what the next join asks
// of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mordwyn::decompiler::passes {

// The text of `line` as it goes onto the end of another line: trimmed and
// without a leading ";" (the separator keeps the statements apart already;
// "; ;" is a syntax error).
std::string_view joinablePart(std::string_view line);

// " " when `text` continues the statement that `previous` (trailing blanks
// trimmed) leaves open: it starts with an operator, a closing bracket or a
// word like "then", "end" or "or", or `previous` ends in an operator, an
// opening bracket, a word that needs more, a function header
// (`previousEndsWithHeader`) or ";". "; " between two statements otherwise.
std::string_view joinSeparator(std::string_view previous, bool previousEndsWithHeader, std::string_view text);

// The last line of a layout while statements are joined onto it. The
// tests canJoinSameLine and joinSameLine make on the whole previous line
// (a comment outside strings, a function header at its end) are answered
// from what is kept about it, so that each join reads only the text it
// adds and a line that takes thousands of statements is not read again
// for each of them.
class JoinedLine {
 public:
  // `line` is the new last line.
  void reset(std::string_view line);
  // canJoinSameLine(last line, line).
  bool canTake(std::string_view line) const;
  // `last` (the line given to reset, as joined so far) becomes
  // joinSameLine(last, line).
  void take(std::string& last, std::string_view line);

 private:
  void add(std::string_view separator, std::string_view code);

  // The masked text (string contents removed) of the line from its last
  // whole word "function" on, while that word may still start a header
  // that ends the line; empty otherwise. Emitted code closes every string
  // it opens, so the pieces of a line are masked one by one.
  std::string tail_;
  bool comment_ = false;  // "--" outside strings
  bool blank_ = true;
};

}  // namespace mordwyn::decompiler::passes
