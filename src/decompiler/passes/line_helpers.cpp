/*
 * Rewrites and finds identifiers in one line at a time and gathers the names already taken,
 * working on the words that the scanners in code_words hand to its callbacks. Replacement and the
 * use test share one filter, so text that identInText rejects comes back unchanged from
 * replaceIdentInLine; a change to one filter must be made in both. Reserved names accumulate in a
 * set the caller owns, and nothing is kept between calls.
 */
#include "decompiler/passes/line_helpers.h"

#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/code_words.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::passes {

namespace code_words = text::code_words;

namespace {


using code_words::isConstructorKey;

// Net count of "{" (or of all brackets when allBrackets) opened before pos,
// strings and comments skipped.
int openBracketsBefore(std::string_view line, std::size_t pos, bool allBrackets) {
  int depth = 0;
  for (std::size_t i = 0; i < pos && i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      // Ends on the closing quote, which the outer loop then steps over. A backslash skips two
      // characters, so \" does not close the string; an unclosed string runs to the end of the
      // line and ends the count.
      ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
    } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
      break;
    } else if (c == '{' || (allBrackets && (c == '(' || c == '['))) {
      ++depth;
    } else if (c == '}' || (allBrackets && (c == ')' || c == ']'))) {
      --depth;
    }
  }
  // Can be negative: before r4 in "}, r4 = 1" it is -1, so a test for an open brace needs > 0, not
  // != 0.
  return depth;
}

// A constructor key that a rename must leave alone. Stricter than
// isConstructorKey: after "," the word must sit inside a "{" opened on this
// line (else "a, r4 = 1, 2" is an assignment), and a line-leading entry must
// balance its brackets (else "r4 = f(a," continues a call).
bool isKeyNotRead(std::string_view line, const code_words::CodeWord& w) {
  if (!isConstructorKey(line, w)) return false;
  if (w.before == '{') return true;
  if (w.before == ',') return openBracketsBefore(line, w.pos, false) > 0;
  return openBracketsBefore(line, line.size(), true) == 0;
}


}  // namespace

std::string replaceIdentInLine(std::string_view line, std::string_view oldName, std::string_view newText) {
  if (oldName.empty() || line.find(oldName) == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size());
  std::size_t copied = 0;
  code_words::forEachCodeWord(line, true, [&](const code_words::CodeWord& w) {
    if (!w.field && !w.inParams && line.substr(w.pos, w.len) == oldName && !isKeyNotRead(line, w)) {
      // Copies the untouched text since the last replacement; with r1 becoming x, "r1 = r1.r1"
      // gives "x = x.r1".
      out.append(line, copied, w.pos - copied);
      out += newText;
      copied = w.pos + w.len;
    }
    return false;
  });
  out.append(line, copied, std::string_view::npos);
  return out;
}

bool identInText(std::string_view text, std::string_view name) {
  if (name.empty() || text.find(name) == std::string_view::npos) return false;
  bool found = false;
  code_words::forEachCodeWord(text, true, [&](const code_words::CodeWord& w) {
    found = !w.field && !w.inParams && text.substr(w.pos, w.len) == name && !isKeyNotRead(text, w);
    // Has to stop the walk at the first match, since the next word would overwrite found.
    return found;
  });
  return found;
}

void collectReservedInto(std::string_view line, std::string_view prefix, std::string_view stem, text::TextSet& reserved) {
  // Only a quick filter: "discount" lets the line through for stem "count", and starts_with then
  // rejects the word.
  if (!stem.empty() && line.find(stem) == std::string_view::npos) return;
  code_words::forEachReservedWord(line, prefix, [&](std::string_view word) {
    if (word.starts_with(stem) && !reserved.contains(word)) reserved.emplace(word);
  });
}

void collectReservedInto(const text::Lines& lines, std::string_view prefix, std::string_view stem, text::TextSet& reserved) {
  for (const std::string& line : lines) collectReservedInto(std::string_view(line), prefix, stem, reserved);
}

text::TextSet collectReserved(const text::Lines& lines, std::string_view prefix) {
  static constexpr std::string_view keywords[] = {"and",   "break", "do",       "else", "elseif", "end",
                                                  "false", "for",   "function", "if",   "in",     "local",
                                                  "nil",   "not",   "or",       "repeat", "return", "then",
                                                  "true",  "until", "while",    "continue"};
  text::TextSet reserved;
  for (std::string_view k : keywords)
    if (bytecode::isLuauKeyword(k)) reserved.emplace(k);
  // The empty stem switches off both stem tests, so every line is scanned.
  collectReservedInto(lines, prefix, "", reserved);
  return reserved;
}

}  // namespace mordwyn::decompiler::passes
