/*
 * Moves a temporary's value into the very next line and drops its declaration, in one forward walk
 * over the document. Each candidate must pass a chain of refusals on the value, on the shape of
 * the next line and on later uses in the block; the first that fails leaves both lines as they
 * are. Rewrites go into the document at once, while the emptied declarations are only marked and
 * leave together at the end.
 */
#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/code_words.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/temp_elimination.h"
#include "decompiler/passes/visible_locals.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace code_words = text::code_words;

namespace {

constexpr std::size_t maxInlinedLineLength = 120;


// Matches are raw text and do not overlap. The part must not be empty, or the search would never
// advance.
std::size_t countOccurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Whether a negative literal put in place of `name` would touch an operator
// that changes its meaning: a minus right before it would open a comment
// ("--1"), and "^" after it binds tighter than the sign ("-2 ^ n").
bool negativeNeedsParens(std::string_view line, std::string_view name) {
  bool needs = false;
  code_words::forEachCodeWord(line, true, [&](const code_words::CodeWord& w) {
    if (w.field || w.inParams || line.substr(w.pos, w.len) != name) return false;
    // Only a directly touching minus counts: "a -t" with -1 needs "a -(-1)", while "a - t" may
    // become "a - -1".
    if (w.pos > 0 && line[w.pos - 1] == '-') needs = true;
    std::size_t after = w.pos + w.len;
    while (after < line.size() && code_words::isBlank(line[after])) ++after;
    if (after < line.size() && line[after] == '^') needs = true;
    return needs;
  });
  return needs;
}

// What the single use of a temporary (line li, trimmed u) must not look like.
bool usedAsTarget(const text::LineDocument& document, std::size_t li, std::string_view u, std::string_view t) {
  if (document.declaresLocal(li, t) || text::assigns(document[li], document.statement(li), t)) return true;
  if (!u.starts_with(t)) return false;
  // The tail must follow the name directly, so for "r1" the line "r12 = x" leaves "2 = x" and
  // matches none of them.
  const std::string_view rest = u.substr(t.size());
  for (std::string_view tail : {" =", " +=", " -=", " *=", " /=", " //=", " %=", " ^=", " ..=", ".", "[", ":"})
    if (rest.starts_with(tail)) return true;
  return false;
}

// A plain substring test, so a longer name ending in t matches too; that merely refuses one more
// inlining.
bool indexesName(std::string_view u, std::string_view t) {
  const std::string dot = std::string(t) + ".";
  const std::string bracket = std::string(t) + "[";
  const std::string colon = std::string(t) + ":";
  return u.find(dot) != std::string_view::npos || u.find(bracket) != std::string_view::npos ||
         u.find(colon) != std::string_view::npos;
}

}  // namespace

void inlineSingleUsePureTemps(text::LineDocument& document) {
  if (document.size() < 2) return;
  const std::string_view prefix = document.prefix();
  std::vector<bool> removed(document.size(), false);
  const text::Lines& ls = document.lines();
  VisibleLocals visible(document);
  for (std::size_t j = 0; j + 1 < ls.size(); ++j) {
    if (removed[j]) continue;
    // "local t = v".
    if (!document.statement(j).isLocal() || !document.statement(j).hasValue()) continue;
    const std::string t(document.soleName(j));
    const std::string v(document.valueText(j));
    if (!text::isGeneratedRegName(t, prefix) || v.empty()) continue;
    const std::size_t k = document.indent(j);
    // A value running on over further lines has no single line to be moved from.
    if (document.statementEnd(j, k) != j + 1) continue;
    const bool literal = isPureSimpleLiteral(v);
    // A copied name must be a local, parameter or loop variable visible here; a global is refused.
    if (!literal && !(bytecode::isIdentifier(v) && visible.isDeclared(j, k, v))) continue;

    const std::string_view next = ls[j + 1];
    if (document.indent(j + 1) != k) continue;
    const std::string_view u = document.trimmed(j + 1);
    const text::StatementKind kind = document.kind(j + 1);
    if (u.empty() || kind == text::StatementKind::forHeader || u.find("function(") != std::string_view::npos) continue;
    // A loop or elseif header is read again and again or later: only a
    // literal keeps its value there.
    if (!literal && (kind == text::StatementKind::whileHeader || kind == text::StatementKind::elseIf)) continue;
    if (usedAsTarget(document, j + 1, u, t)) continue;
    // A literal cannot be indexed in place, as "5.x" or "nil[k]" would not parse. A copied local
    // is refused on a line with any parenthesis, since a call there could change it before the
    // read.
    if (literal ? indexesName(u, t) : u.find('(') != std::string_view::npos) continue;
    if (!identInText(u, t)) continue;
    const std::size_t end = document.blockEnd(j, static_cast<std::ptrdiff_t>(k));
    bool usedLater = false;
    // The word index may list lines that hold the name only in a string or comment, so each one is
    // tested again; one real use keeps the declaration.
    for (const std::size_t x : document.words().linesOf(t, j + 2, end))
      if ((usedLater = identInText(ls[x], t))) break;
    if (usedLater) continue;
    const bool parens = literal && v[0] == '-' && negativeNeedsParens(next, t);
    std::string replaced = replaceIdentInLine(next, t, parens ? "(" + v + ")" : v);
    if (replaced == next || replaced.size() > maxInlinedLineLength) continue;
    // A literal may fill several places, a copied local just one. The count is textual, so "r1"
    // beside "r12" counts as two and is refused.
    if (!literal && countOccurrences(next, t) >= 2) continue;
    // The edit is seen when the walk reaches j + 1, so chains collapse: "local r1 = 5", "local r2
    // = r1", "return r2" ends as "return 5".
    document.setLine(j + 1, std::move(replaced));
    removed[j] = true;
  }
  // Removing lines only now keeps every index used in the loop valid.
  document.removeLines(removed);
}

}  // namespace mordwyn::decompiler::passes
