#include <optional>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/passes/assignment_text.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/promotion_index.h"
#include "decompiler/passes/temp_elimination.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {


// Walks adjacent pairs: collapse(i) gives the replacement text of lines i
// and i + 1 (at their common indent), or nothing.
template <class Collapse>
text::Lines collapsePairs(text::Lines lines, Collapse&& collapse) {
  if (lines.size() < 2) return lines;
  // Every decision reads the input as it was, so they are all taken first
  // and the lines are then moved, not copied, into the result.
  std::vector<std::pair<std::size_t, std::string>> replaced;  // first line of a pair, its new line
  std::size_t i = 0;
  while (i + 1 < lines.size()) {
    const std::size_t k = text::indentOf(lines[i]);
    if (k == text::indentOf(lines[i + 1])) {
      if (std::optional<std::string> text = collapse(std::as_const(lines), i, k)) {
        replaced.emplace_back(i, std::string(k, ' ') + *text);
        i += 2;
        continue;
      }
    }
    ++i;
  }
  if (replaced.empty()) return lines;
  text::Lines out;
  out.reserve(lines.size() - replaced.size());
  std::size_t next = 0;
  for (i = 0; i < lines.size(); ++i) {
    if (next < replaced.size() && replaced[next].first == i) {
      out.push_back(std::move(replaced[next++].second));
      ++i;
      continue;
    }
    out.push_back(std::move(lines[i]));
  }
  return out;
}

// Whether any continuation line of the statement starting at line i uses
// the name.
bool continuationUses(const text::LineDocument& document, std::size_t i, std::size_t k, std::string_view name) {
  const std::size_t end = document.statementEnd(i, k);
  for (std::size_t x = i + 1; x < end; ++x)
    if (identInText(document[x], name)) return true;
  return false;
}

// Whether the statement on line i at indent k has no continuation lines
// (LineDocument::statementEnd would give i + 1): the pairs walk reads a
// line and its successor only, without a document.
bool endsOnItsLine(const text::Lines& lines, std::size_t i, std::size_t k) {
  if (i + 1 >= lines.size()) return true;
  const std::string_view next = lines[i + 1];
  const std::size_t m = text::indentOf(next);
  return !next.empty() && (m < k || (m == k && !text::isCloseBlock(next.substr(m))));
}

}  // namespace

text::Lines collapseAdjacentNilInit(text::Lines lines) {
  return collapsePairs(std::move(lines), [](const text::Lines& ls, std::size_t i, std::size_t k) -> std::optional<std::string> {
    const std::optional<std::string_view> rest = plainLocalRest(text::trimLineText(ls[i]));
    if (!rest) return std::nullopt;
    std::string_view x = text::trimLineText(*rest);
    if (!bytecode::isIdentString(x)) {
      constexpr std::string_view nilInit = " = nil";
      if (x.size() <= nilInit.size() || x.substr(x.size() - nilInit.size()) != nilInit) return std::nullopt;
      x = text::trimLineText(x.substr(0, x.size() - nilInit.size()));
      if (!bytecode::isIdentString(x)) return std::nullopt;
    }
    const std::string_view next = text::trimLineText(ls[i + 1]);
    if (next.size() <= x.size() + 3 || !next.starts_with(x) || next.substr(x.size(), 3) != " = ") return std::nullopt;
    const std::string_view v = text::trimLineText(next.substr(x.size() + 3));
    if (v.empty() || !endsOnItsLine(ls, i + 1, k)) return std::nullopt;
    if (v.find("function(") != std::string_view::npos || identInText(v, x)) return std::nullopt;
    std::string text = "local ";
    text.append(x).append(" = ").append(v);
    return text;
  });
}

text::Lines collapseDeadMultiAssignInit(text::Lines lines, std::string_view prefix) {
  // Built at the first pair that needs them.
  std::optional<text::LineDocument> document;
  std::optional<PromotionIndex> promotions;
  return collapsePairs(std::move(lines), [prefix, &document, &promotions](const text::Lines& ls, std::size_t i, std::size_t k) -> std::optional<std::string> {
    const std::optional<std::string_view> rest = plainLocalRest(text::trimLineText(ls[i]));
    if (!rest || !text::isGeneratedRegName(*rest, prefix)) return std::nullopt;
    const std::string_view b = *rest;
    const std::optional<Assignment> assign = splitAssignment(text::trimLineText(ls[i + 1]));
    if (!assign) return std::nullopt;
    const std::size_t comma = assign->target.find(',');
    if (comma == std::string_view::npos || assign->target.find(',', comma + 1) != std::string_view::npos)
      return std::nullopt;
    const std::string_view a = text::trimLineText(assign->target.substr(0, comma));
    if (text::trimLineText(assign->target.substr(comma + 1)) != b || !text::isGeneratedRegName(a, prefix) || a == b)
      return std::nullopt;
    const std::string_view v = assign->value;
    if (identInText(v, a) || identInText(v, b)) return std::nullopt;
    // A local is not in scope in its own initialiser: a use of b on a
    // continuation line (inside a function literal, say) would change meaning.
    if (!promotions) promotions.emplace(document.emplace(text::Lines(ls), prefix));
    if (continuationUses(*document, i + 1, k, b)) return std::nullopt;
    if (!promotions->canPromote(i + 1, k, a, v, false)) return std::nullopt;
    std::string text = "local ";
    text.append(a).append(", ").append(b).append(" = ").append(v);
    return text;
  });
}

text::Lines collapseImmediateReturnTemp(text::Lines lines, std::string_view prefix) {
  return collapsePairs(std::move(lines), [prefix](const text::Lines& ls, std::size_t i, std::size_t) -> std::optional<std::string> {
    const std::optional<std::string_view> rest = plainLocalRest(text::trimLineText(ls[i]));
    if (!rest) return std::nullopt;
    const std::optional<Assignment> assign = splitAssignment(*rest);
    if (!assign || !text::isGeneratedRegName(assign->target, prefix)) return std::nullopt;
    const std::string_view t = assign->target;
    const std::string_view next = text::trimLineText(ls[i + 1]);
    // A return at the pair's indent starts a statement, so line i has no
    // continuation lines.
    if (next.size() != t.size() + 7 || !next.starts_with("return ") || next.substr(7) != t) return std::nullopt;
    if (!isNonExpandingExpr(assign->value) || identInText(assign->value, t)) return std::nullopt;
    std::string text = "return ";
    text.append(assign->value);
    return text;
  });
}

bool isNonExpandingExpr(std::string_view v) {
  if (v.empty() || v.find("...") != std::string_view::npos) return false;
  if (v.starts_with("function(") || v.starts_with("{")) return false;
  // Brackets and commas are read with string contents hidden.
  const std::string masked = text::maskStringLiterals(v);
  int depth = 0;
  for (char c : masked) {
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth <= 0) {
      return false;  // a list of values
    }
  }
  if (v.back() != ')') return true;
  if (v.front() != '(' || masked.empty() || masked.front() != '(') return false;
  depth = 0;
  for (std::size_t i = 0; i < masked.size(); ++i) {
    if (masked[i] == '(') {
      ++depth;
    } else if (masked[i] == ')' && --depth == 0) {
      return i + 1 == masked.size();
    }
  }
  return false;
}

text::Lines eliminateTempVars(text::Lines lines, std::string_view prefix, bool hasLineInfo) {
  if (lines.empty()) return lines;
  if (hasLineInfo) {
    lines = collapseDeadMultiAssignInit(std::move(lines), prefix);
    return collapseImmutableValSnapshots(std::move(lines), prefix);
  }
  lines = collapseAdjacentNilInit(std::move(lines));
  lines = collapseDeadMultiAssignInit(std::move(lines), prefix);
  lines = collapseImmutableValSnapshots(std::move(lines), prefix);
  lines = collapseImmediateReturnTemp(std::move(lines), prefix);
  return inlineSingleUsePureTemps(std::move(lines), prefix);
}

}  // namespace mordwyn::decompiler::passes
