#include <optional>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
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
    // "local x" or "local x = nil", then "x = v".
    const text::Statement& local = doc.statement(i);
    const std::string_view x = doc.soleName(i);
    if (!local.isLocal() || !bytecode::isIdentString(x) || (local.hasValue() && doc.valueText(i) != "nil"))
      return std::nullopt;
    if (!doc.statement(i + 1).isAssignment() || doc.soleName(i + 1) != x) return std::nullopt;
    const std::string_view v = doc.valueText(i + 1);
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
    // "local b", then "a, b = v".
    const std::string_view b = doc.soleName(i);
    if (!doc.statement(i).isLocal() || doc.statement(i).hasValue() || !text::isGeneratedRegName(b, prefix))
      return std::nullopt;
    const text::Statement& assign = doc.statement(i + 1);
    if (!assign.isAssignment() || text::listedCount(doc[i + 1], assign) != 2) return std::nullopt;
    std::string_view targets[2];
    std::size_t n = 0;
    doc.forEachListed(i + 1, [&](const text::ListedName& item) { targets[n++] = item.name; });
    const std::string_view a = targets[0];
    if (targets[1] != b || !text::isGeneratedRegName(a, prefix) || a == b) return std::nullopt;
    const std::string_view v = doc.valueText(i + 1);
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
    // "local t = value", then "return t".
    const std::string_view t = doc.soleName(i);
    if (!doc.statement(i).isLocal() || !doc.statement(i).hasValue() || !text::isGeneratedRegName(t, prefix))
      return std::nullopt;
    const std::string_view value = doc.valueText(i);
    // A return at the pair's indent starts a statement, so line i has no
    // continuation lines.
    if (doc.kind(i + 1) != text::StatementKind::returnLine || doc.valueText(i + 1) != t) return std::nullopt;
    if (!isNonExpandingExpr(value) || identInText(value, t)) return std::nullopt;
    std::string text = "return ";
    text.append(value);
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
