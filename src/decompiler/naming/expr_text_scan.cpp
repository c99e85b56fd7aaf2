/*
 * Answers questions about an expression's top level with one shared forward walk, which tracks the
 * open quote and three bracket depths and hands over only the bytes outside them all. Each scanner
 * supplies a callback that notes a position, cuts a piece or ends the walk early. Parenthesis
 * matching is the exception: it runs backwards by itself, and the stripping of outer parentheses
 * relies on it. Most results are views into the caller's text, so that text must outlive them; the
 * string arguments are copied.
 */
#include "decompiler/naming/expr_text_scan.h"

#include <algorithm>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/quoted_literal_scan.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming {
namespace {

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Walks the text forwards; visit(i) is called for every byte outside
// strings while all three depths are zero (before the byte changes them)
// and stops the walk by returning false. seen(i) is called for every byte
// outside strings, quotes and brackets included.
template <class Visit, class Seen>
void walkTopLevel(std::string_view text, Visit&& visit, Seen&& seen) {
  char quote = 0;
  int paren = 0, bracket = 0, brace = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
        seen(i);
      }
      continue;
    }
    if (text::isQuoteChar(c)) {
      quote = c;
      seen(i);
      continue;
    }
    // An opening bracket is still visited, but its contents and its closing bracket are not: in
    // "f(a)" visit gets "f" and "(" only.
    if (paren == 0 && bracket == 0 && brace == 0 && !visit(i)) return;
    seen(i);
    switch (c) {
      case '(': ++paren; break;
      // A closing bracket without a partner takes its count below zero, and visit then stays
      // silent until an opening one brings it back.
      case ')': --paren; break;
      case '[': ++bracket; break;
      case ']': --bracket; break;
      case '{': ++brace; break;
      case '}': --brace; break;
      default: break;
    }
  }
}

template <class Visit>
void walkTopLevel(std::string_view text, Visit&& visit) {
  walkTopLevel(text, visit, [](std::size_t) {});
}

// Bytes from 0x80 up do not count as word bytes here, even where isIdentChar accepts them.
bool isWordByte(char c) { return bytecode::isIdentChar(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80; }

// The keyword stands at i: it is there in full and neither neighbour is a
// letter, digit or "_".
bool standsAt(std::string_view text, std::size_t i, std::string_view word) {
  // compare throws when i is past the end of the text, so i must be a valid index; a keyword cut
  // off by the end just compares unequal.
  if (text.compare(i, word.size(), word) != 0 || i + word.size() > text.size()) return false;
  if (i > 0 && isWordByte(text[i - 1])) return false;
  const std::size_t after = i + word.size();
  return after >= text.size() || !isWordByte(text[after]);
}

// A lower level binds more weakly, and 0 means no operator. "//" is judged by its first slash.
int arithLevel(char c) {
  switch (c) {
    case '+':
    case '-': return 1;
    case '*':
    case '/':
    case '%': return 2;
    case '^': return 3;
    default: return 0;
  }
}

// After one of these bytes an operand must begin, so a following "-" is a sign, as in "a * -b".
bool isUnaryContext(char c) {
  switch (c) {
    case '(':
    case '[':
    case '{':
    case ',':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^': return true;
    default: return false;
  }
}

}  // namespace

std::size_t matchingOpenParen(std::string_view text) {
  if (text.empty() || text.back() != ')') return std::string_view::npos;
  int depth = 0;
  char quote = 0;
  for (std::size_t k = text.size(); k-- > 0;) {
    const char c = text[k];
    if (quote != 0) {
      if (c == quote && !(k > 0 && text[k - 1] == '\\')) quote = 0;
      continue;
    }
    if (text::isQuoteChar(c)) {
      quote = c;
    } else if (c == ')') {
      ++depth;
    } else if (c == '(') {
      // The final ")" has already raised depth to 1, so the "(" met at depth 1 is its partner. In
      // "f(a)(b)" this is index 4, the bracket of the last call.
      if (depth == 1) return k;
      --depth;
    }
  }
  return std::string_view::npos;
}

std::string_view stripOuterParens(std::string_view text) {
  // Each step walks the text again; hostile text nests thousands deep.
  for (int step = 0; step < maxOuterParenStrips && text.size() > 1 && text.front() == '(' && text.back() == ')';
       ++step) {
    // "(a)+(b)" starts and ends with parentheses too, but its last ")" is opened at index 4, so
    // nothing is stripped.
    if (matchingOpenParen(text) != 0) break;
    text = text::trimLineText(text.substr(1, text.size() - 2));
  }
  return text;
}

std::ptrdiff_t lastTopLevelByte(std::string_view text, char byte) {
  std::ptrdiff_t last = -1;
  walkTopLevel(text, [&](std::size_t i) {
    if (text[i] == byte) last = static_cast<std::ptrdiff_t>(i);
    return true;
  });
  return last;
}

std::vector<std::string_view> splitTopLevel(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // "a,f(b,c)" gives "a" and "f(b,c)"; empty text gives one empty piece.
  walkTopLevel(text, [&](std::size_t i) {
    if (text[i] == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
    return true;
  });
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string_view> splitTopLevelKeyword(std::string_view text, std::string_view keyword) {
  std::vector<std::string_view> operands;
  // The type passes ask this of every expression they read; most hold no
  // such word at all, and the walk below is the costly part.
  if (keyword.empty() || text.find(keyword) == std::string_view::npos) return operands;
  std::size_t start = 0, resume = 0;
  walkTopLevel(text, [&](std::size_t i) {
    // A match at index 0 would have no left operand and no byte before it to test; resume keeps
    // the walk from matching inside a keyword already taken.
    if (i < resume || i == 0 || text[i] != keyword.front()) return true;
    const std::size_t after = i + keyword.size();
    if (after >= text.size() || text.compare(i, keyword.size(), keyword) != 0) return true;
    const char before = text[i - 1];
    const char next = text[after];
    // "(a)or(b)" splits, while the "or" in "color" does not, since a letter stands before it.
    if (!(isBlankOrTab(before) || before == ')') || !(isBlankOrTab(next) || next == '(')) return true;
    operands.push_back(text::trimLineText(text.substr(start, i - start)));
    start = resume = after;
    return true;
  });
  if (operands.empty()) return operands;
  operands.push_back(text::trimLineText(text.substr(start)));
  return operands;
}

std::vector<std::string> extractConstStringArgs(std::string_view args) {
  std::vector<std::string> out;
  // A call without arguments gives no entries, where splitting alone would give one empty piece.
  if (text::trimLineText(args).empty()) return out;
  for (std::string_view piece : splitTopLevel(args, ',')) {
    piece = text::trimLineText(piece);
    // Other arguments still take a place in the list, so an entry's index is the argument's
    // position in the call.
    const bool literal = piece.size() >= 2 && (piece.front() == '"' || piece.front() == '\'') &&
                         piece.back() == piece.front();
    out.emplace_back(literal ? piece.substr(1, piece.size() - 2) : std::string_view());
  }
  return out;
}

std::vector<std::string_view> extractIfExprBranches(std::string_view text) {
  std::vector<std::string_view> branches;
  if (!(text.starts_with("if ") || text.starts_with("if("))) return branches;
  int nesting = 0;
  bool inBranch = false;
  std::size_t branchStart = 0, skipTo = 0;
  bool done = false;
  walkTopLevel(text, [&](std::size_t i) {
    if (i < skipTo) return true;
    // The "if" at index 0 is the expression itself; a later one opens a nested expression whose
    // keywords must not end our branches.
    if (i > 0 && standsAt(text, i, "if")) {
      ++nesting;
      skipTo = i + 2;
      return true;
    }
    if (nesting > 0) {
      // A Luau if-expression must have an else, so that word closes the nested one. "elseif" does
      // not match here, because a letter follows its "else".
      if (standsAt(text, i, "else")) {
        --nesting;
        skipTo = i + 4;
      }
      return true;
    }
    // Up to "then" the text is a condition, which is no value and is skipped.
    if (!inBranch) {
      if (standsAt(text, i, "then")) {
        inBranch = true;
        branchStart = skipTo = i + 4;
      }
      return true;
    }
    if (standsAt(text, i, "elseif")) {
      branches.push_back(text::trimLineText(text.substr(branchStart, i - branchStart)));
      inBranch = false;
      skipTo = i + 6;
      return true;
    }
    // The last value runs to the end of the text, so the walk can stop here.
    if (standsAt(text, i, "else")) {
      branches.push_back(text::trimLineText(text.substr(branchStart, i - branchStart)));
      branches.push_back(text::trimLineText(text.substr(i + 4)));
      done = true;
      return false;
    }
    return true;
  });
  // Without a final else the expression is incomplete, and the branches found so far are dropped.
  if (!done) branches.clear();
  return branches;
}

bool hasTopLevelComparison(std::string_view text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return c == '<' || c == '>' || c == '=' || c == '~'; }))
    return false;
  bool found = false;
  walkTopLevel(text, [&](std::size_t i) {
    const char c = text[i];
    const bool nextIsEq = i + 1 < text.size() && text[i + 1] == '=';
    // "<=" and ">=" are caught by their first byte, while a single "=" or "~" is no comparison.
    if (c == '<' || (c == '>' && !(i > 0 && text[i - 1] == '-')) || ((c == '=' || c == '~') && nextIsEq)) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

bool hasTopLevelConcat(std::string_view text) {
  if (text.find("..") == std::string_view::npos) return false;
  bool found = false;
  walkTopLevel(text, [&](std::size_t i) {
    // Both neighbours are checked so that no dot of "..." passes as a concatenation.
    if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.' && !(i > 0 && text[i - 1] == '.') &&
        !(i + 2 < text.size() && text[i + 2] == '.')) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

ArithSplit splitTopLevelArith(std::string_view text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return arithLevel(c) != 0; })) return {};
  char lastSeen = 0;  // the last non-blank byte outside strings before the current one
  std::size_t opAt = 0, opLen = 0;
  int opLevel = 0;
  std::size_t skip = 0;
  walkTopLevel(
      text,
      [&](std::size_t i) {
        if (i < skip) return true;
        const char c = text[i];
        const int level = arithLevel(c);
        if (level == 0) return true;
        // In "1e-5" the "-" follows an "e" that follows a digit, so it belongs to the number.
        if ((c == '+' || c == '-') && i >= 2 && (text[i - 1] == 'e' || text[i - 1] == 'E') &&
            text[i - 2] >= '0' && text[i - 2] <= '9')
          return true;
        const bool binary = lastSeen != 0 && !isUnaryContext(lastSeen);
        std::size_t len = 1;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
          len = 2;
          skip = i + 2;
        }
        // An equal level replaces the earlier find, so "a - b - c" splits into "a - b" and "c". A
        // weaker one does too: "a * b + c" splits at the "+".
        if (binary && (opLevel == 0 || level <= opLevel)) {
          opAt = i;
          opLen = len;
          opLevel = level;
        }
        return true;
      },
      [&](std::size_t i) {
        // For each byte visit runs before seen, so an operator still finds the byte before it in
        // lastSeen. Bytes inside brackets are recorded as well, so the ")" in "f(x) - 1" makes the
        // "-" binary.
        if (!isBlankOrTab(text[i])) lastSeen = text[i];
      });
  ArithSplit out;
  // An operator with nothing after it gives no split.
  if (opLevel == 0 || opAt == 0 || opAt + opLen >= text.size()) return out;
  out.left = text::trimLineText(text.substr(0, opAt));
  out.op = text.substr(opAt, opLen);
  out.right = text::trimLineText(text.substr(opAt + opLen));
  out.found = true;
  return out;
}

}  // namespace mordwyn::decompiler::naming
