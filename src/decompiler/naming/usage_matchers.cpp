/*
 * Recognizes, in the text of one line, ways a variable can be used: as a call argument, before a
 * method or field, as a key, in an assignment or a sum. A matcher finds an anchor text with
 * anyOccurrence, then moves an index over what must follow with skipSpace and textAt; when a step
 * fails, the next occurrence is tried. forEachVarBracketExpr has its own loop, because it hands on
 * one key after another instead of stopping at the first match. No state is kept between calls.
 */
#include "decompiler/naming/usage_matchers.h"

#include "decompiler/naming/naming_lines.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

bool isMatcherSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skipSpace(std::string_view line, std::size_t i) {
  while (i < line.size() && isMatcherSpace(line[i])) ++i;
  return i;
}

// The bound check comes first because substr throws when i is past the end; i equal to the size is
// allowed and matches only an empty text.
bool textAt(std::string_view line, std::size_t i, std::string_view text) {
  return i <= line.size() && line.substr(i).substr(0, text.size()) == text;
}

// Calls fits(p) for each occurrence p of text until one fits.
template <class Fits>
bool anyOccurrence(std::string_view line, std::string_view text, Fits&& fits) {
  // An empty text would be found at each position. matchVarColonMethod and matchVarDotField rely
  // on this test for an empty variable.
  if (text.empty()) return false;
  for (std::size_t p = line.find(text); p != std::string_view::npos; p = line.find(text, p + 1))
    if (fits(p)) return true;
  return false;
}

bool atWordStart(std::string_view line, std::size_t p) { return p == 0 || !isIdentByteAt(line, p - 1); }

// The variable at i, then the end of the line or a non-identifier character.
bool variableEndsAt(std::string_view line, std::size_t i, std::string_view variable) {
  return textAt(line, i, variable) && !isIdentByteAt(line, i + variable.size());
}

}  // namespace

bool matchCallSingleArg(std::string_view line, std::string_view callee, std::string_view variable, bool needBoundary,
                        bool allowComma) {
  if (variable.empty()) return false;
  return anyOccurrence(line, callee, [&](std::size_t p) {
    if (needBoundary && !atWordStart(line, p)) return false;
    std::size_t i = p + callee.size();
    if (!textAt(line, i, "(")) return false;
    i = skipSpace(line, i + 1);
    if (!textAt(line, i, variable)) return false;
    i = skipSpace(line, i + variable.size());
    // The byte after the variable must end the argument, which also bounds the word: for r1,
    // "f(r1)" matches, while "f(r12)" and "f(r1.x)" do not.
    return i < line.size() && (line[i] == ')' || (allowComma && line[i] == ','));
  });
}

bool matchVarColonMethod(std::string_view line, std::string_view variable,
                         std::span<const std::string_view> methods) {
  return anyOccurrence(line, variable, [&](std::size_t p) {
    if (!atWordStart(line, p)) return false;
    const std::size_t i = p + variable.size();
    if (!textAt(line, i, ":")) return false;
    // The "(" right after the name keeps "Get" from matching "GetChildren(".
    for (std::string_view method : methods)
      if (textAt(line, i + 1, method) && textAt(line, i + 1 + method.size(), "(")) return true;
    return false;
  });
}

bool matchVarDotField(std::string_view line, std::string_view variable, std::span<const std::string_view> fields) {
  return anyOccurrence(line, variable, [&](std::size_t p) {
    if (!atWordStart(line, p)) return false;
    const std::size_t i = p + variable.size();
    if (!textAt(line, i, ".")) return false;
    // The field may be read, written or called, but its name must end here: "Name" does not match
    // "NameTag".
    for (std::string_view field : fields)
      if (textAt(line, i + 1, field) && !isIdentByteAt(line, i + 1 + field.size())) return true;
    return false;
  });
}

void forEachVarBracketExpr(std::string_view line, std::string_view variable,
                           const std::function<void(std::string_view)>& visitor) {
  if (variable.empty()) return;
  std::size_t p = line.find(variable);
  while (p != std::string_view::npos) {
    const std::size_t open = p + variable.size();
    if (atWordStart(line, p) && textAt(line, open, "[")) {
      const std::size_t close = line.find(']', open + 1);
      // No "]" follows this "[", so none follows a later one either.
      if (close == std::string_view::npos) return;
      if (close > open + 1) visitor(line.substr(open + 1, close - open - 1));
      // Goes on behind the bracket: for t, "t[i] = t[j]" gives "i", then "j".
      p = line.find(variable, close + 1);
    } else {
      p = line.find(variable, p + 1);
    }
  }
}

bool matchTypeofInstance(std::string_view line, std::string_view variable) {
  if (variable.empty()) return false;
  return anyOccurrence(line, "typeof(", [&](std::size_t p) {
    std::size_t i = skipSpace(line, p + 7);
    if (!textAt(line, i, variable)) return false;
    i = skipSpace(line, i + variable.size());
    if (!textAt(line, i, ")")) return false;
    i = skipSpace(line, i + 1);
    // Either comparison counts, so a test that the variable is not an instance matches too.
    if (!textAt(line, i, "==") && !textAt(line, i, "~=")) return false;
    i = skipSpace(line, i + 2);
    return textAt(line, i, "\"Instance\"");
  });
}

bool matchIdentBracketVar(std::string_view line, std::string_view variable) {
  if (variable.empty()) return false;
  return anyOccurrence(line, "[", [&](std::size_t p) {
    std::size_t start = p;
    while (start > 0 && isIdentByteAt(line, start - 1)) --start;
    // A bracket with no name before it, as in "{[r1] = 1}", or with one that begins with a digit
    // does not index a variable.
    if (start == p || (line[start] >= '0' && line[start] <= '9')) return false;
    std::size_t i = skipSpace(line, p + 1);
    if (!textAt(line, i, variable)) return false;
    i = skipSpace(line, i + variable.size());
    // The key must be the variable alone: "t[r1 + 1]" fails at the plus.
    return textAt(line, i, "]");
  });
}

bool matchIndexAssignVar(std::string_view line, std::string_view variable) {
  if (variable.empty()) return false;
  return anyOccurrence(line, ".Index", [&](std::size_t p) {
    std::size_t i = skipSpace(line, p + 6);
    // A second "=" makes it a comparison, which assigns nothing.
    if (!textAt(line, i, "=") || textAt(line, i + 1, "=")) return false;
    i = skipSpace(line, i + 1);
    return variableEndsAt(line, i, variable);
  });
}

bool matchTimeAddVar(std::string_view line, std::string_view variable) {
  if (variable.empty()) return false;
  for (std::string_view clock : {std::string_view("TimeNow()"), std::string_view("os.clock()"), std::string_view("clock()")}) {
    const bool found = anyOccurrence(line, clock, [&](std::size_t p) {
      std::size_t i = skipSpace(line, p + clock.size());
      if (!textAt(line, i, "+")) return false;
      i = skipSpace(line, i + 1);
      // The variable must come right after the plus: "os.clock() + r1" matches, "r1 + os.clock()"
      // does not.
      return variableEndsAt(line, i, variable);
    });
    if (found) return true;
  }
  return false;
}

}  // namespace mordwyn::decompiler::naming
