#include "decompiler/passes/blank_lines.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "decompiler/passes/code_words.h"
#include "decompiler/passes/line_continuation.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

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

struct WsStmt {
  std::size_t start = 0;
  std::size_t head = 0;
  std::size_t end = 0;
  int kind = plainStmt;
};


// "^if\b.*\bthen\s+(?:return\b|break\b|continue\b).*\bend$"
bool isOneLineGuard(std::string_view t) {
  auto wordAt = [&](std::size_t pos, std::string_view w) {
    if (t.substr(pos, w.size()) != w) return false;
    const bool before = pos == 0 || !detail::isWordByte(static_cast<unsigned char>(t[pos - 1]));
    const bool after =
        pos + w.size() >= t.size() || !detail::isWordByte(static_cast<unsigned char>(t[pos + w.size()]));
    return before && after;
  };
  if (!wordAt(0, "if") || t.size() < 3 || !wordAt(t.size() - 3, "end")) return false;
  const std::size_t endAt = t.size() - 3;
  for (std::size_t p = t.find("then"); p != std::string_view::npos; p = t.find("then", p + 1)) {
    if (p > 0 && detail::isWordByte(static_cast<unsigned char>(t[p - 1]))) continue;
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

// "^(?:local\s+)?" + target + "\s*=\s*function\s*\(" at the text's start,
// the target a letter or "_" followed by letters, digits, "_", ".", "[", "]" and '"'.
bool assignsFunctionFrom(std::string_view t) {
  if (t.empty() || !detail::isWordStart(static_cast<unsigned char>(t[0]))) return false;
  std::size_t i = 1;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (!(detail::isWordByte(c) || c == '.' || c == '[' || c == ']' || c == '"')) break;
    ++i;
  }
  while (i < t.size() && text::isAsciiSpace(t[i])) ++i;
  if (i >= t.size() || t[i] != '=') return false;
  ++i;
  while (i < t.size() && text::isAsciiSpace(t[i])) ++i;
  if (!t.substr(i).starts_with("function")) return false;
  i += 8;
  while (i < t.size() && text::isAsciiSpace(t[i])) ++i;
  return i < t.size() && t[i] == '(';
}

bool isFunctionAssignHead(std::string_view t) {
  if (text::startsWith(t, "local") && t.size() > 5 && text::isAsciiSpace(t[5])) {
    std::size_t i = 5;
    while (i < t.size() && text::isAsciiSpace(t[i])) ++i;
    if (assignsFunctionFrom(t.substr(i))) return true;
  }
  return assignsFunctionFrom(t);
}

// The name of "^local\s+NAME" (declares) or "^(?:local\s+)?NAME\s*=" (assigns).
std::string_view identAt(std::string_view t, std::size_t i) {
  if (i >= t.size() || !detail::isWordStart(static_cast<unsigned char>(t[i]))) return {};
  std::size_t end = i + 1;
  while (end < t.size() && detail::isWordByte(static_cast<unsigned char>(t[end]))) ++end;
  return t.substr(i, end - i);
}
std::size_t afterLocal(std::string_view t) {
  if (!text::startsWith(t, "local") || t.size() <= 5 || !text::isAsciiSpace(t[5])) return std::string_view::npos;
  std::size_t i = 5;
  while (i < t.size() && text::isAsciiSpace(t[i])) ++i;
  return i;
}
std::string_view declaredName(std::string_view t) {
  const std::size_t i = afterLocal(t);
  return i == std::string_view::npos ? std::string_view{} : identAt(t, i);
}
std::string_view assignedName(std::string_view t) {
  auto assigns = [&](std::size_t i) -> std::string_view {
    const std::string_view name = identAt(t, i);
    if (name.empty()) return {};
    std::size_t j = i + name.size();
    while (j < t.size() && text::isAsciiSpace(t[j])) ++j;
    return j < t.size() && t[j] == '=' ? name : std::string_view{};
  };
  if (const std::size_t i = afterLocal(t); i != std::string_view::npos)
    if (const std::string_view name = assigns(i); !name.empty()) return name;
  return assigns(0);
}

bool usedInHeader(std::string_view name, std::string_view currentHead) {
  if (name.empty() || name == "_" || name == "function") return false;
  return identInText(currentHead, name);
}

class Layout {
 public:
  // Reads the document's lines that are neither blank nor gap markers;
  // the document stays as it is while this is used.
  explicit Layout(const text::LineDocument& document) : document_(document) {
    bool pendingGap = false;
    const std::size_t n = document.size();
    kept_.reserve(n);
    trimmed_.reserve(n);
    indent_.reserve(n);
    gap_.reserve(n);
    for (std::size_t li = 0; li < n; ++li) {
      if (document.blank(li)) {
        pendingGap = true;
        continue;
      }
      kept_.push_back(li);
      trimmed_.push_back(document.trimmed(li));
      indent_.push_back(document.indent(li));
      gap_.push_back(pendingGap ? 1 : 0);
      pendingGap = false;
    }
    marks_.assign(kept_.size(), 0);
  }

  std::size_t size() const { return kept_.size(); }
  // The document line the i-th kept line is.
  std::size_t lineOf(std::size_t i) const { return kept_[i]; }

  // Per kept line, whether a blank line goes before it.
  const std::vector<unsigned char>& run() {
    computeLongStringMask();
    computeContainerKinds();
    markBlankLinesInRange(0, size(), 0, 0);
    return marks_;
  }

 private:
  std::string_view line(std::size_t i) const { return document_[kept_[i]]; }

  void computeLongStringMask() {
    masked_.assign(size(), 0);
    std::optional<std::string> open;
    for (std::size_t i = 0; i < size(); ++i) {
      const std::string_view line = this->line(i);
      if (open) {
        masked_[i] = 1;
        const std::size_t close = line.find(*open);
        if (close != std::string_view::npos) open = findUnclosedLongString(line.substr(close + open->size()));
      } else {
        open = findUnclosedLongString(line);
      }
    }
  }

  static int containerKindOf(std::string_view line) {
    const std::string code = codeOfLine(line);
    if (code.empty()) return codeBlock;
    if (code.back() == '{') return tableConstructor;
    if (code.back() == '(') return argumentList;
    return codeBlock;
  }

  void computeContainerKinds() {
    container_.assign(size(), codeBlock);
    std::vector<WsContainer> stack{{codeBlock, 0}};
    for (std::size_t i = 0; i < size(); ++i) {
      if (masked_[i]) {
        container_[i] = stack.back().kind;
        continue;
      }
      const std::size_t k = indent_[i];
      while (stack.size() > 1 && stack.back().indent > k) stack.pop_back();
      if (text::continuesStatement(trimmed_[i]) && stack.size() > 1 && stack.back().indent >= k)
        while (stack.size() > 1 && stack.back().indent >= k) stack.pop_back();
      container_[i] = stack.back().kind;
      if (i + 1 < size() && !masked_[i + 1] && indent_[i + 1] > k)
        stack.push_back({containerKindOf(line(i)), indent_[i + 1]});
    }
  }

  std::size_t findStmtEnd(std::size_t head, std::size_t end, std::size_t indent) const {
    for (std::size_t j = head + 1; j < end; ++j) {
      if (masked_[j] || indent_[j] > indent) continue;
      if (indent_[j] < indent) return j;
      const std::string_view t = trimmed_[j];
      if (!text::continuesStatement(t)) return j;
      if (t == "else" || text::startsWith(t, "elseif ")) continue;
      return j + 1;
    }
    return end;
  }

  int classifyStmt(std::size_t head, std::size_t end, std::size_t indent) const {
    const std::string_view t = trimmed_[head];
    const bool multi = end > head + 1;
    const std::string_view bare = text::stripNativeAttr(t).rest;
    if (text::startsWith(bare, "local function ") || text::startsWith(bare, "function ")) return functionStmt;
    if (multi && isFunctionAssignHead(t)) return functionStmt;
    if (t == "return" || text::startsWith(t, "return ")) return returnStmt;
    if (!multi && isOneLineGuard(t)) return guardStmt;
    if (multi) {
      for (std::string_view opener : {"if ", "for ", "while ", "repeat ", "do "})
        if (text::startsWith(t, opener)) return blockStmt;
      if (t == "repeat" || t == "do") return blockStmt;
      const std::string code = codeOfLine(t);
      if (!code.empty() && code.back() == '{') return constructorStmt;
    }
    if (!multi && indent == 0) {
      if (t.find(":GetService(") != std::string_view::npos) return serviceStmt;
      if (t.find("require(") != std::string_view::npos) return requireStmt;
    }
    return plainStmt;
  }

  bool shouldSeparateStmts(const WsStmt& p, std::size_t indent, std::size_t k, const WsStmt& c) const {
    if (p.kind == functionStmt || c.kind == functionStmt) return true;
    if (p.kind == blockStmt || p.kind == guardStmt) return true;
    if (c.kind == blockStmt && !usedInHeader(declaredName(trimmed_[p.head]), trimmed_[c.head])) return true;
    if (p.kind == constructorStmt || c.kind == constructorStmt) return true;
    if (indent != 0) return false;
    if (p.kind == serviceStmt && c.kind != serviceStmt) return true;
    if (p.kind == requireStmt) return c.kind != serviceStmt && c.kind != requireStmt;
    if (c.kind == returnStmt && p.kind != returnStmt && k >= 2)
      return !usedInHeader(assignedName(trimmed_[p.head]), trimmed_[c.head]);
    return false;
  }

  void markBlankLinesInRange(std::size_t start, std::size_t end, std::size_t indent, int depth) {
    if (depth > maxNesting || start >= end) return;
    std::vector<WsStmt> stmts;
    std::size_t j = start;
    while (j < end) {
      if (masked_[j] || indent_[j] != indent || text::continuesStatement(trimmed_[j])) {
        ++j;
        continue;
      }
      std::size_t h = j;
      while (h < end && !masked_[h] && indent_[h] == indent &&
             (trimmed_[h].starts_with("@") || trimmed_[h].starts_with("--")))
        ++h;
      if (h >= end || masked_[h] || indent_[h] != indent) break;
      const std::size_t stmtEnd = findStmtEnd(h, end, indent);
      stmts.push_back({j, h, stmtEnd, classifyStmt(h, stmtEnd, indent)});
      j = stmtEnd;
    }
    if (container_[start] == codeBlock && stmts.size() >= 2) {
      for (std::size_t k = 1; k < stmts.size(); ++k) {
        const WsStmt& s = stmts[k];
        if (gap_[s.start] || shouldSeparateStmts(stmts[k - 1], indent, k, s)) marks_[s.start] = 1;
      }
    }
    for (const WsStmt& s : stmts)
      if (s.end > s.head + 1) recurseIntoSubBlocks(s.head + 1, s.end, indent, depth);
  }

  void recurseIntoSubBlocks(std::size_t start, std::size_t end, std::size_t indent, int depth) {
    std::size_t j = start;
    while (j < end) {
      if (masked_[j] || indent_[j] <= indent) {
        ++j;
        continue;
      }
      std::size_t runEnd = j + 1;
      while (runEnd < end && (masked_[runEnd] || indent_[runEnd] > indent)) ++runEnd;
      markBlankLinesInRange(j, runEnd, indent_[j], depth + 1);
      j = runEnd;
    }
  }

  const text::LineDocument& document_;
  std::vector<std::size_t> kept_;
  std::vector<std::string_view> trimmed_;
  std::vector<std::size_t> indent_;
  // Per-line flags are bytes: every line's are read on each level of the walk.
  std::vector<unsigned char> gap_;
  std::vector<unsigned char> masked_;
  std::vector<int> container_;
  std::vector<unsigned char> marks_;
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
    if (layout.size() >= 2) {
      const std::vector<unsigned char>& marks = layout.run();
      for (std::size_t i = 1; i < marks.size(); ++i)
        if (marks[i]) separators.emplace_back(layout.lineOf(i), std::string());
    }
  }
  // One step: the blank lines go as the separators come.
  document.insertLines(std::move(separators), blank);
  guardParenStatements(document);
}

text::Lines formatWhitespace(text::Lines lines) {
  text::LineDocument document(std::move(lines));
  formatWhitespace(document);
  return document.take();
}

}  // namespace mordwyn::decompiler::passes
