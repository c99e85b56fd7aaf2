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


// Walks adjacent pairs: collapse(document, i, k) gives the replacement
// text of lines i and i + 1 (at their common indent k), or nothing. Every
// decision reads the lines as they were, so they are all taken first; the
// pairs are then joined in one batch.
template <class Collapse>
void collapsePairs(text::LineDocument& document, Collapse&& collapse) {
  if (document.size() < 2) return;
  std::vector<std::pair<std::size_t, std::string>> replaced;  // first line of a pair, its new line
  std::size_t i = 0;
  while (i + 1 < document.size()) {
    const std::size_t k = document.indent(i);
    if (k == document.indent(i + 1)) {
      if (std::optional<std::string> text = collapse(std::as_const(document), i, k)) {
        replaced.emplace_back(i, std::string(k, ' ') + *text);
        i += 2;
        continue;
      }
    }
    ++i;
  }
  if (replaced.empty()) return;
  std::vector<bool> joined(document.size(), false);
  for (const auto& [first, text] : replaced) joined[first + 1] = true;
  document.setLines(std::move(replaced));
  document.removeLines(joined);
}

// Whether any continuation line of the statement starting at line i uses
// the name.
bool continuationUses(const text::LineDocument& document, std::size_t i, std::size_t k, std::string_view name) {
  const std::size_t end = document.statementEnd(i, k);
  for (std::size_t x = i + 1; x < end; ++x)
    if (identInText(document[x], name)) return true;
  return false;
}

}  // namespace

void collapseAdjacentNilInit(text::LineDocument& document) {
  collapsePairs(document, [](const text::LineDocument& doc, std::size_t i, std::size_t k) -> std::optional<std::string> {
    const std::optional<std::string_view> rest = plainLocalRest(doc.trimmed(i));
    if (!rest) return std::nullopt;
    std::string_view x = text::trimLineText(*rest);
    if (!bytecode::isIdentString(x)) {
      constexpr std::string_view nilInit = " = nil";
      if (x.size() <= nilInit.size() || x.substr(x.size() - nilInit.size()) != nilInit) return std::nullopt;
      x = text::trimLineText(x.substr(0, x.size() - nilInit.size()));
      if (!bytecode::isIdentString(x)) return std::nullopt;
    }
    const std::string_view next = doc.trimmed(i + 1);
    if (next.size() <= x.size() + 3 || !next.starts_with(x) || next.substr(x.size(), 3) != " = ") return std::nullopt;
    const std::string_view v = text::trimLineText(next.substr(x.size() + 3));
    if (v.empty() || doc.statementEnd(i + 1, k) != i + 2) return std::nullopt;
    if (v.find("function(") != std::string_view::npos || identInText(v, x)) return std::nullopt;
    std::string text = "local ";
    text.append(x).append(" = ").append(v);
    return text;
  });
}

void collapseDeadMultiAssignInit(text::LineDocument& document) {
  const std::string_view prefix = document.prefix();
  // Built at the first pair that needs it.
  std::optional<PromotionIndex> promotions;
  collapsePairs(document, [prefix, &promotions](const text::LineDocument& doc, std::size_t i, std::size_t k) -> std::optional<std::string> {
    const std::optional<std::string_view> rest = plainLocalRest(doc.trimmed(i));
    if (!rest || !text::isGeneratedRegName(*rest, prefix)) return std::nullopt;
    const std::string_view b = *rest;
    const std::optional<Assignment> assign = splitAssignment(doc.trimmed(i + 1));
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
    if (!promotions) promotions.emplace(doc);
    if (continuationUses(doc, i + 1, k, b)) return std::nullopt;
    if (!promotions->canPromote(i + 1, k, a, v, false)) return std::nullopt;
    std::string text = "local ";
    text.append(a).append(", ").append(b).append(" = ").append(v);
    return text;
  });
}

void collapseImmediateReturnTemp(text::LineDocument& document) {
  const std::string_view prefix = document.prefix();
  collapsePairs(document, [prefix](const text::LineDocument& doc, std::size_t i, std::size_t) -> std::optional<std::string> {
    const std::optional<std::string_view> rest = plainLocalRest(doc.trimmed(i));
    if (!rest) return std::nullopt;
    const std::optional<Assignment> assign = splitAssignment(*rest);
    if (!assign || !text::isGeneratedRegName(assign->target, prefix)) return std::nullopt;
    const std::string_view t = assign->target;
    const std::string_view next = doc.trimmed(i + 1);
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

void eliminateTempVars(text::LineDocument& document, bool hasLineInfo) {
  if (document.size() == 0) return;
  if (hasLineInfo) {
    collapseDeadMultiAssignInit(document);
    collapseImmutableValSnapshots(document);
    return;
  }
  collapseAdjacentNilInit(document);
  collapseDeadMultiAssignInit(document);
  collapseImmutableValSnapshots(document);
  collapseImmediateReturnTemp(document);
  inlineSingleUsePureTemps(document);
}

text::Lines eliminateTempVars(text::Lines lines, std::string_view prefix, bool hasLineInfo) {
  text::LineDocument document(std::move(lines), prefix);
  eliminateTempVars(document, hasLineInfo);
  return document.take();
}

}  // namespace mordwyn::decompiler::passes
