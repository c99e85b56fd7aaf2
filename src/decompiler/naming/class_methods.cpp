/*
 * Turns "function T.m(p, ...)" into "function T:m(...)" for tables that the script sets as their
 * own __index, and renames the dropped receiver p to self in the body. The class names are
 * collected first; then each unindented function header is parsed, its first parameter judged, and
 * the line rewritten in place. For a generated receiver name the body is checked before anything
 * is edited, and that check also records the line ranges where p means another variable, which the
 * renaming then leaves alone. A function that fails a test keeps its dot form.
 */
#include <re2/re2.h>

#include <optional>
#include <unordered_set>

#include "common/unicode.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/loop_variables.h"
#include "decompiler/passes/re2_text.h"
#include "decompiler/naming/script_mode_rules.h"
#include "decompiler/passes/shadow_ranges.h"
#include "decompiler/text/rebinding.h"
#include "decompiler/text/top_level_commas.h"

namespace mordwyn::decompiler::naming {

namespace {

const RE2& classIndexPattern() {
  // Both names are captured separately because RE2 has no backreferences; the caller compares
  // them.
  static const RE2 pattern(R"re(^([A-Za-z_][A-Za-z0-9_]*)\.__index\s*=\s*([A-Za-z_][A-Za-z0-9_]*)$)re");
  return pattern;
}

// A module function "function T.m(...)" alone on its line: its table, method
// name and parameter list.
struct DotFunction {
  bool native = false;
  // These are views into the line given to dotFunction, so they must not be read after that line
  // has been replaced.
  std::string_view table, method, params;
};
std::optional<DotFunction> dotFunction(std::string_view trimmed) {
  const std::optional<text::StatementHeader> s = text::statementFunctionHeader(trimmed);
  // The "(" must follow the name directly and the ")" must end the line, so a header with a return
  // type or a body on the same line is refused.
  if (!s || s->local || s->header.open != s->header.nameEnd || s->header.close + 1 != trimmed.size()) return std::nullopt;
  const std::string_view name = s->header.name(trimmed);
  const std::size_t dot = name.find('.');
  // Exactly one separator is accepted: "A.b" passes, while "A.b.c" and "A.b:c" do not.
  if (dot == std::string_view::npos || name.find_first_of(".:", dot + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view method = name.substr(dot + 1);
  if (method.empty() || (method[0] >= '0' && method[0] <= '9')) return std::nullopt;
  return DotFunction{s->native, name.substr(0, dot), method, s->header.params(trimmed)};
}


enum class BodyCheck { Convert, Leave };

// Whether register receiver p of the body [from, to) may be read as self, and
// the ranges where p names something else.
BodyCheck checkReceiver(const text::LineDocument& document, std::size_t from, std::size_t to, std::string_view p,
                        passes::ShadowRanges& shadows) {
  const text::Lines& lines = document.lines();
  text::Tokenizer tokenizer;
  bool usedAsObject = false;
  const std::string dot = std::string(p) + ".";
  const std::string colon = std::string(p) + ":";
  for (std::size_t k = from; k < to; ++k) {
    const std::string_view line = lines[k];
    const std::string_view v = document.trimmed(k);
    if (v.empty()) continue;
    // The new header would bind self throughout the body, so a self already used there would
    // change its meaning. This is tested ahead of the shadow check and therefore covers shadowed
    // lines too.
    if (passes::identInText(line, "self")) return BodyCheck::Leave;
    if (line.find(p) == std::string_view::npos || shadows.contains(k)) continue;
    const text::Rebinding binding = text::readRebinding(document, k, p);
    // Shadow ranges cover whole lines. A line such as "local p = p.x" holds both the old and the
    // new variable, so it cannot be renamed and the function is left as it is.
    if (binding.declares == text::Declares::local || binding.declares == text::Declares::localFunction) {
      if (binding.outerFrom != text::Rebinding::npos && line.substr(binding.outerFrom).find(p) != std::string_view::npos)
        return BodyCheck::Leave;
      // The continuation lines of a local's initialiser still read the receiver.
      for (std::size_t x = k + 1; x < binding.outerEnd; ++x)
        if (passes::identInText(lines[x], p)) return BodyCheck::Leave;
      shadows.add(k, binding.scopeEnd);
      continue;
    }
    if (binding.declares == text::Declares::loopVariable) {
      if (passes::loopReadsOuter(document, k, binding, p, tokenizer)) return BodyCheck::Leave;
      shadows.add(k, binding.scopeEnd);
      continue;
    }
    if (binding.parameter) {
      // A function written on this very line reads its own parameter here,
      // and replacing would not tell the two apart.
      if (passes::identInText(v, p)) return BodyCheck::Leave;
      shadows.add(k + 1, binding.parameterEnd);
    }
    // An assignment to the receiver, alone or first of several targets.
    if (document.statement(k).isAssignment() && document.firstListed(k) == p) return BodyCheck::Leave;
    if (v.find(dot) != std::string_view::npos || v.find(colon) != std::string_view::npos) usedAsObject = true;
  }
  // Without a single "p." or "p:" outside the shadowed lines, nothing shows that the first
  // parameter is an object.
  return usedAsObject ? BodyCheck::Convert : BodyCheck::Leave;
}

}  // namespace

std::unordered_set<std::string> classTables(const text::Lines& lines) {
  std::unordered_set<std::string> classes;
  for (const std::string& line : lines) {
    if (line.find("__index") == std::string::npos) continue;
    re2::StringPiece table, value;
    // "Account.__index = Account" adds Account, but "Derived.__index = Base" names two tables and
    // is passed over.
    if (RE2::FullMatch(passes::detail::piece(text::trimLineText(line)), classIndexPattern(), &table, &value) && table == value)
      classes.emplace(passes::detail::view(table));
  }
  return classes;
}

void convertClassMethods(text::LineDocument& document, bool selfReserved) {
  const text::Lines& lines = document.lines();
  const std::string& prefix = document.prefix();
  if (selfReserved) return;
  const std::unordered_set<std::string> classes = classTables(lines);
  if (classes.empty()) return;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Only a header in the first column is considered; an indented one lies inside another block.
    if (line.empty() || line[0] == ' ' || line[0] == '\t' || line.find("function") == std::string_view::npos) continue;
    const std::optional<DotFunction> f = dotFunction(text::trimLineText(line));
    if (!f) continue;
    const std::string_view table = f->table, method = f->method, params = f->params;
    // A function called new keeps its dot even if it has parameters, and one without parameters
    // has no receiver to drop.
    if (!classes.contains(std::string(table)) || method == "new" || text::trimLineText(params).empty()) continue;
    const std::vector<std::string_view> pieces = text::splitTopLevelCommas(params);
    std::string_view receiver = pieces[0];
    // A type annotation is cut off, so "v1: Model" leaves "v1" for the name tests below.
    if (std::size_t colon = receiver.find(':'); colon != std::string_view::npos)
      receiver = text::trimLineText(receiver.substr(0, colon));
    std::string header = f->native ? "@native " : "";
    header += "function ";
    header.append(table).append(":").append(method).append("(");
    // The loop starts at 1 because the receiver becomes implicit: "function T.m(v1,v2)" gives
    // "function T:m(v2)".
    for (std::size_t p = 1; p < pieces.size(); ++p) {
      if (p > 1) header += ", ";
      header += pieces[p];
    }
    header += ")";
    const std::size_t bodyEnd = document.blockEnd(i, 4);
    // The body already says self, so the header alone changes.
    if (receiver == "self") {
      document.setLine(i, std::move(header));
      continue;
    }
    if (receiver == "_") {
      // The body may read a parameter called "_"; self would leave it unbound.
      bool readsUnderscore = false;
      for (std::size_t k = i + 1; k < bodyEnd && !readsUnderscore; ++k) readsUnderscore = passes::identInText(lines[k], "_");
      if (!readsUnderscore) document.setLine(i, std::move(header));
      continue;
    }
    // A receiver whose name was not generated keeps that name, and its function stays in dot form.
    if (!text::isGeneratedRegName(receiver, prefix)) continue;
    passes::ShadowRanges shadows;
    if (checkReceiver(document, i + 1, bodyEnd, receiver, shadows) != BodyCheck::Convert) continue;
    // receiver is a view into line i, which the next call replaces, so its text is copied first.
    const std::string p(receiver);
    document.setLine(i, std::move(header));
    for (std::size_t k = i + 1; k < bodyEnd; ++k)
      if (lines[k].find(p) != std::string::npos && !shadows.contains(k))
        document.setLine(k, passes::replaceIdentInLine(lines[k], p, "self"));
  }
}

}  // namespace mordwyn::decompiler::naming
