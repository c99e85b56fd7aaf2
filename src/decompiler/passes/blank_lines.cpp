#include "decompiler/passes/blank_lines.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/expr/recursion_guard.h"
#include "decompiler/text/code_words.h"
#include "decompiler/passes/line_continuation.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace code_words = text::code_words;

namespace {

// Block nesting below this depth gets no further blank lines; emitted code
// never comes near it, and it keeps hostile indentation from exhausting the stack.
constexpr int maxNesting = 256;

enum WsContainerKind : int { codeBlock = 0, tableConstructor = 1, argumentList = 2 };

enum WsStmtKind : int {
  plainStmt = 0,
  functionStmt = 1,
  blockStmt = 2,
  guardStmt = 3,
  constructorStmt = 4,
  serviceStmt = 5,
  requireStmt = 6,
  returnStmt = 7,
};

struct WsContainer {
  int kind = codeBlock;
  std::size_t indent = 0;
};

// Lines of the document: the first (an attribute or a comment before the
// statement, or the statement's own), the statement's, and the one past it.
struct WsStmt {
  std::size_t start = 0;
  std::size_t head = 0;
  std::size_t end = 0;
  int kind = plainStmt;
  bool multi = false;  // the statement goes on over more lines
};


// "^if\b.*\bthen\s+(?:return\b|break\b|continue\b).*\bend$"
bool isOneLineGuard(std::string_view t) {
  auto wordAt = [&](std::size_t pos, std::string_view w) {
    if (t.substr(pos, w.size()) != w) return false;
    const bool before = pos == 0 || !code_words::isWordByte(static_cast<unsigned char>(t[pos - 1]));
    const bool after =
        pos + w.size() >= t.size() || !code_words::isWordByte(static_cast<unsigned char>(t[pos + w.size()]));
    return before && after;
  };
  if (!wordAt(0, "if") || t.size() < 3 || !wordAt(t.size() - 3, "end")) return false;
  const std::size_t endAt = t.size() - 3;
  for (std::size_t p = t.find("then"); p != std::string_view::npos; p = t.find("then", p + 1)) {
    if (p > 0 && code_words::isWordByte(static_cast<unsigned char>(t[p - 1]))) continue;
    std::size_t q = p + 4;
    if (q >= t.size() || !text::isAsciiSpace(t[q])) continue;
    while (q < t.size() && text::isAsciiSpace(t[q])) ++q;
    for (std::string_view kw : {std::string_view("return"), std::string_view("break"), std::string_view("continue")}) {
      if (!wordAt(q, kw)) continue;
      if (q + kw.size() <= endAt) return true;
    }
  }
  return false;
}

// A letter or "_", then letters, digits, "_", ".", "[", "]" and '"'.
bool isNamePath(std::string_view t) {
  if (t.empty() || !code_words::isWordStart(static_cast<unsigned char>(t[0]))) return false;
  for (const char c : t.substr(1)) {
    const auto u = static_cast<unsigned char>(c);
    if (!(code_words::isWordByte(u) || c == '.' || c == '[' || c == ']' || c == '"')) return false;
  }
  return true;
}

bool usedInHeader(std::string_view name, std::string_view currentHead) {
  if (name.empty() || name == "_") return false;
  return identInText(currentHead, name);
}

class Layout {
 public:
  // Reads the document's lines; blank lines and gap markers are passed
  // over. The document stays as it is while this is used.
  explicit Layout(const text::LineDocument& document) : document_(document) {}

  // Per document line, whether a blank line goes before it.
  const std::vector<unsigned char>& run() {
    marks_.assign(document_.size(), 0);
    computeLongStringMask();
    computeContainerKinds();
    markBlankLinesInRange(0, document_.size(), 0);
    return marks_;
  }

 private:
  bool blank(std::size_t li) const { return document_.blank(li); }
  std::size_t indent(std::size_t li) const { return document_.indent(li); }
  std::string_view trimmed(std::size_t li) const { return document_.trimmed(li); }
  // A blank line (or a gap marker) stands right before line li.
  bool gapBefore(std::size_t li) const { return li > 0 && blank(li - 1); }

  void computeLongStringMask() {
    masked_.assign(document_.size(), 0);
    std::optional<std::string> open;
    for (std::size_t li = 0; li < document_.size(); ++li) {
      if (blank(li)) continue;
      const std::string_view line = document_[li];
      if (open) {
        masked_[li] = 1;
        const std::size_t close = line.find(*open);
        if (close != std::string_view::npos) open = findUnclosedLongString(line.substr(close + open->size()));
      } else {
        open = findUnclosedLongString(line);
      }
    }
  }

  // What the lines a line's code opens hold: its code ending in "{" opens
  // a table constructor, in "(" an argument list.
  int containerKindOf(std::size_t li) const {
    const char last = document_.statement(li).lastCode;
    if (last == '{') return tableConstructor;
    if (last == '(') return argumentList;
    return codeBlock;
  }

  void computeContainerKinds() {
    container_.assign(document_.size(), codeBlock);
    std::vector<WsContainer> stack{{codeBlock, 0}};
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t previous = none;  // the last line that is not blank
    for (std::size_t li = 0; li < document_.size(); ++li) {
      if (blank(li) || masked_[li]) {
        container_[li] = stack.back().kind;
        if (!blank(li)) previous = li;
        continue;
      }
      const std::size_t k = indent(li);
      // A deeper line after a line of code is inside what that line opens.
      if (previous != none && !masked_[previous] && k > indent(previous))
        stack.push_back({containerKindOf(previous), k});
      while (stack.size() > 1 && stack.back().indent > k) stack.pop_back();
      if (text::continuesStatement(trimmed(li)) && stack.size() > 1 && stack.back().indent >= k)
        while (stack.size() > 1 && stack.back().indent >= k) stack.pop_back();
      container_[li] = stack.back().kind;
      previous = li;
    }
  }

  // Past the statement starting at line `head` at indent n: its deeper
  // lines, the "else" and "elseif" lines that go on with it, and the
  // closing line that ends it ("end", "until", a bracket). Lines inside a
  // long string are passed over.
  std::size_t statementEnd(std::size_t head, std::size_t end, std::size_t n) const {
    std::size_t from = head + 1;
    while (true) {
      const std::size_t j = document_.firstLineBelow(from, static_cast<std::ptrdiff_t>(n) + 1);
      if (j >= end) return end;
      if (masked_[j]) {
        from = j + 1;
        continue;
      }
      if (indent(j) < n) return j;
      const std::string_view t = trimmed(j);
      if (!text::continuesStatement(t)) return j;
      if (t == "else" || text::startsWith(t, "elseif ")) {
        from = j + 1;
        continue;
      }
      return j + 1;
    }
  }

  // A function statement, or the assignment of a function literal to one
  // name or a path of names ("local f = function(", "t.f = function(",
  // "t[\"f\"] = function(").
  bool definesFunction(std::size_t li, bool multi) const {
    const text::StatementKind kind = document_.kind(li);
    if (kind == text::StatementKind::localFunction || kind == text::StatementKind::function) return true;
    if (!multi || (kind != text::StatementKind::local && kind != text::StatementKind::assignment)) return false;
    if (!isNamePath(document_.soleName(li))) return false;
    std::string_view value = document_.valueText(li);
    if (!value.starts_with("function")) return false;
    value = text::trimLineText(value.substr(8));
    return value.starts_with('(');
  }

  // The last line before `end` that is not blank (lines between a
  // statement's end and the next statement are blank).
  std::size_t lastLineBefore(std::size_t end) const {
    while (end > 0 && blank(end - 1)) --end;
    return end - 1;
  }

  // What the statement at line `head` is, `multi` when it goes on over
  // more lines.
  int classifyStmt(std::size_t head, bool multi, std::size_t n) const {
    const std::string_view t = trimmed(head);
    const text::StatementKind kind = document_.kind(head);
    if (definesFunction(head, multi)) return functionStmt;
    if (kind == text::StatementKind::returnLine) return returnStmt;
    if (!multi && isOneLineGuard(t)) return guardStmt;
    if (multi) {
      switch (kind) {
        case text::StatementKind::ifHeader:
        case text::StatementKind::forHeader:
        case text::StatementKind::whileHeader:
        case text::StatementKind::repeatLine:
        case text::StatementKind::doLine:
          return blockStmt;
        default:
          break;
      }
      // A block whose first statement stands on its header's line.
      if (text::startsWith(t, "repeat ") || text::startsWith(t, "do ")) return blockStmt;
      if (document_.statement(head).lastCode == '{') return constructorStmt;
    }
    if (!multi && n == 0) {
      if (t.find(":GetService(") != std::string_view::npos) return serviceStmt;
      if (t.find("require(") != std::string_view::npos) return requireStmt;
    }
    return plainStmt;
  }

  // The first name a local statement declares.
  std::string_view firstDeclared(std::size_t li) const {
    return document_.kind(li) == text::StatementKind::local ? document_.firstListed(li) : std::string_view();
  }
  // The one name a local statement with a value, or an assignment, gives
  // a value.
  std::string_view soleAssigned(std::size_t li) const {
    const text::Statement& s = document_.statement(li);
    if (!s.isAssignment() && !(s.isLocal() && s.hasValue())) return {};
    const std::string_view name = document_.soleName(li);
    return bytecode::isIdentBytes(name) ? name : std::string_view();
  }

  bool shouldSeparateStmts(const WsStmt& p, std::size_t n, std::size_t k, const WsStmt& c) const {
    if (p.kind == functionStmt || c.kind == functionStmt) return true;
    if (p.kind == blockStmt || p.kind == guardStmt) return true;
    if (c.kind == blockStmt && !usedInHeader(firstDeclared(p.head), trimmed(c.head))) return true;
    if (p.kind == constructorStmt || c.kind == constructorStmt) return true;
    if (n != 0) return false;
    if (p.kind == serviceStmt && c.kind != serviceStmt) return true;
    if (p.kind == requireStmt) return c.kind != serviceStmt && c.kind != requireStmt;
    if (c.kind == returnStmt && p.kind != returnStmt && k >= 2)
      return !usedInHeader(soleAssigned(p.head), trimmed(c.head));
    return false;
  }

  // The statements at indent n in [start, end), then the blocks inside them.
  void markBlankLinesInRange(std::size_t start, std::size_t end, std::size_t n) {
    // The outermost level and maxNesting levels below it.
    const expr::RecursionGuard guard(nesting_, maxNesting + 1);
    if (guard.tooDeep() || start >= end) return;
    std::vector<WsStmt> stmts;
    std::size_t j = start;
    while (j < end) {
      if (blank(j) || masked_[j] || indent(j) != n || text::continuesStatement(trimmed(j))) {
        ++j;
        continue;
      }
      // Attributes and comments go with the statement after them.
      std::size_t h = j;
      while (h < end && (blank(h) || (!masked_[h] && indent(h) == n &&
                                      (trimmed(h).starts_with("@") || trimmed(h).starts_with("--")))))
        ++h;
      if (h >= end || masked_[h] || indent(h) != n) break;
      const std::size_t stmtEnd = statementEnd(h, end, n);
      const bool multi = lastLineBefore(stmtEnd) > h;
      stmts.push_back({j, h, stmtEnd, classifyStmt(h, multi, n), multi});
      j = stmtEnd;
    }
    if (container_[start] == codeBlock && stmts.size() >= 2) {
      for (std::size_t k = 1; k < stmts.size(); ++k) {
        const WsStmt& s = stmts[k];
        if (gapBefore(s.start) || shouldSeparateStmts(stmts[k - 1], n, k, s)) marks_[s.start] = 1;
      }
    }
    for (const WsStmt& s : stmts)
      if (s.multi) recurseIntoSubBlocks(s.head + 1, s.end, n);
  }

  void recurseIntoSubBlocks(std::size_t start, std::size_t end, std::size_t n) {
    std::size_t j = start;
    while (j < end) {
      if (blank(j) || masked_[j] || indent(j) <= n) {
        ++j;
        continue;
      }
      std::size_t runEnd = j + 1;
      while (runEnd < end && (blank(runEnd) || masked_[runEnd] || indent(runEnd) > n)) ++runEnd;
      markBlankLinesInRange(j, runEnd, indent(j));
      j = runEnd;
    }
  }

  const text::LineDocument& document_;
  // Per document line; the flags are bytes: every line's are read on each
  // level of the walk.
  std::vector<unsigned char> masked_;  // inside a long string opened above
  std::vector<int> container_;
  std::vector<unsigned char> marks_;
  int nesting_ = 0;
};

}  // namespace

void formatWhitespace(text::LineDocument& document) {
  const std::size_t n = document.size();
  if (n < 2) {
    if (n == 1 && text::isLineSentinel(document[0])) document.removeLines({true});
    guardParenStatements(document);
    return;
  }
  std::vector<bool> blank(n, false);
  for (std::size_t li = 0; li < n; ++li) blank[li] = document.blank(li);
  std::vector<std::pair<std::size_t, std::string>> separators;  // before the document line numbered so
  {
    Layout layout(document);
    const std::vector<unsigned char>& marks = layout.run();
    for (std::size_t li = 0; li < marks.size(); ++li)
      if (marks[li]) separators.emplace_back(li, std::string());
  }
  // One step: the blank lines go as the separators come. No later step
  // reads the word indexes: renumbering them would be wasted.
  document.dropWordIndexes();
  document.insertLines(std::move(separators), blank);
  guardParenStatements(document);
}

text::Lines formatWhitespace(text::Lines lines) {
  text::LineDocument document(std::move(lines));
  formatWhitespace(document);
  return document.take();
}

}  // namespace mordwyn::decompiler::passes
