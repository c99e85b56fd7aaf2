#include "decompiler/naming/local_renaming.h"

#include <optional>
#include <string>

#include "common/unicode.h"
#include "decompiler/naming/line_helpers_use.h"
#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/naming/usage_name_rules.h"
#include "decompiler/text/enclosing_levels.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// A line whose deeper lines continue an expression (a table constructor,
// a call's arguments) rather than open a block: "r = v" below it is a
// field or an argument, not an assignment.
bool continuesExpression(std::string_view text) {
  if (text.empty()) return false;
  const char last = text.back();
  return last == '{' || last == '(' || last == '[' || last == ',' || last == '=';
}

// A line that opens a loop body: the new local would live for one
// iteration only while the loop goes on reading the outer variable.
bool isLoopHeader(const text::LineDocument& document, std::size_t li) {
  const text::StatementKind kind = document.kind(li);
  return kind == text::StatementKind::whileHeader || kind == text::StatementKind::forHeader ||
         kind == text::StatementKind::repeatLine || document.trimmed(li).starts_with("repeat ");
}

std::string declaration(std::size_t indent, std::string_view name, std::string_view value, bool hasValue) {
  std::string text = "local ";
  text += name;
  if (hasValue) {
    text += " = ";
    text += value;
  }
  return withIndent(indent, text);
}

// Line `at` becomes the declaration of name, and reg becomes name from
// line `from` through the scope.
void renameThroughScope(RenameSession& session, std::size_t at, std::size_t from, const EffectiveScopeEnd& scope,
                        std::size_t indent, std::string_view reg, std::string_view name, std::string_view value,
                        bool hasValue) {
  text::LineDocument& document = session.document();
  document.setLine(at, declaration(indent, name, value, hasValue));
  replaceInScope(document, from, scope.end, indent, reg, name);
  if (scope.redeclaration) renameRedeclaringValue(document, scope.end, indent, reg, name);
}

}  // namespace

const NameCandidate& RhsCandidateCache::of(std::string_view value) {
  if (const auto it = known_.find(value); it != known_.end()) return it->second;
  return known_.emplace(std::string(value), inferRHSExprCandidate(value)).first->second;
}

EffectiveScopeEnd findEffectiveScopeEnd(RenameSession& session, std::size_t from, std::size_t to, std::size_t indent,
                                        std::string_view reg, std::string_view candidateName) {
  const text::Lines& lines = session.lines();
  to = std::min(to, lines.size());
  EffectiveScopeEnd result{to, false};
  session.usage().visitScopeStops(reg, indent, from, to, [&](std::size_t li) {
    // The indent is known at once; the text is searched last.
    if (session.document().indent(li) != indent) return true;
    const std::string_view line = lines[li];
    if (session.document().blank(li) || !contains(line, reg)) return true;
    if (session.document().declaresLocal(li, reg)) {
      result = {li, true};
      return false;
    }
    if (!assignsAlone(session.document(), li, reg)) return true;
    const std::string_view value = session.document().valueText(li);
    const NameCandidate& c = session.candidates().of(value);
    if (c.score >= nameApplyThreshold && (candidateName.empty() || c.name != candidateName) &&
        session.promotions().canPromote(li, indent, reg, value, false)) {
      result = {li, false};
      return false;
    }
    return true;
  });
  return result;
}

namespace {

// Whether the statement "r = v" at line i reads r: its value, or a
// continuation line of it.
bool assignmentReads(const text::LineDocument& document, std::size_t i, std::size_t k, std::string_view reg,
                     std::string_view value) {
  const text::Lines& lines = document.lines();
  if (passes::identInText(value, reg)) return true;
  const std::size_t statementStop = document.statementEnd(i, k);
  for (std::size_t li = i + 1; li < statementStop && li < lines.size(); ++li)
    if (passes::identInText(lines[li], reg)) return true;
  return false;
}

// canPromoteInnerDeadRegAssign for an assignment known not to read reg.
bool canPromoteInnerUnread(RenameSession& session, std::size_t i, std::size_t k, std::string_view reg) {
  const text::LineDocument& document = session.document();
  const text::Lines& lines = document.lines();
  // Up through the enclosing blocks: at each level the nearest declaration
  // among the lines after the level's header, then the header itself, which
  // must not start a function (the value would be another closure's) or a
  // loop (the loop would go on reading the outer variable). A header over
  // several lines says what it starts on its first line and whether it
  // opens a block on its last.
  std::size_t decl = text::LocalDeclarations::none;
  bool stopped = false;
  text::forEachEnclosingLevel(document, i, k, [&](const text::EnclosingLevel& level) {
    decl = document.locals().lastAt(reg, level.indent, level.from(), level.before, false);
    if (decl != text::LocalDeclarations::none || level.top()) return false;
    stopped = document.functionHeader(level.header) || isLoopHeader(document, level.header) ||
              continuesExpression(document.trimmed(level.headerLast));
    return !stopped;
  });
  if (stopped) return false;
  if (decl == text::LocalDeclarations::none || document.indent(decl) >= k) return false;
  if (document.anyFunctionHeader(decl, i)) return false;
  const std::size_t outerEnd =
      std::min(document.blockEnd(decl, static_cast<std::ptrdiff_t>(document.indent(decl))), lines.size());
  return visitLines(session.registerLines(reg), document.blockEnd(i, static_cast<std::ptrdiff_t>(k)), outerEnd,
                    [&](std::size_t li) { return !passes::identInText(lines[li], reg); });
}

}  // namespace

bool canPromoteInnerDeadRegAssign(RenameSession& session, std::size_t i, std::size_t k, std::string_view reg,
                                  std::string_view value) {
  if (i >= session.lines().size() || assignmentReads(session.document(), i, k, reg, value)) return false;
  return canPromoteInnerUnread(session, i, k, reg);
}

bool hasMatchingSameDepthDecl(const text::LineDocument& document, std::size_t i, std::size_t k, std::string_view reg,
                              std::string_view name) {
  // The block's lines at depth k start after the nearest shallower
  // statement; of its declarations of reg the nearest "local reg = v" counts.
  i = std::min(i, document.size());
  const std::size_t header = k == 0 ? text::LineDocument::none : document.previousLineWithin(i, k - 1);
  const std::size_t from = header == text::LineDocument::none ? 0 : header + 1;
  const text::LocalDeclarations& locals = document.locals();
  for (std::size_t before = i;;) {
    const std::size_t d = locals.lastAt(reg, k, from, before, false);
    if (d == text::LocalDeclarations::none) return false;
    // "local reg = value".
    const text::Statement& s = document.statement(d);
    if (s.isLocal() && s.hasValue() && document.soleName(d) == reg)
      return inferRHSExprCandidate(document.valueText(d)).name == name;
    before = d;
  }
}

bool promoteDeadSemanticAssigns(RenameSession& session) {
  const text::Lines& lines = session.lines();
  const text::LineDocument& document = session.document();
  const std::string_view prefix = session.prefix();
  bool changed = false;
  // No register name without a prefix.
  if (prefix.empty()) return changed;
  // A prefix without a space holds no " = ": the first one of a "reg = v"
  // line then stands right after the register's digits.
  const bool spaceless = prefix.find(' ') == std::string_view::npos;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only "reg = value" lines count: text that does not open with the
    // prefix goes before any further reading.
    const std::string_view t = document.trimmed(i);
    if (!t.starts_with(prefix)) continue;
    std::size_t p = prefix.size();
    if (spaceless) {
      while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
      if (t.size() < p + 3 || t[p] != ' ' || t[p + 1] != '=' || t[p + 2] != ' ') continue;
    } else {
      p = t.find(" = ");
    }
    const text::StatementKind kind = document.kind(i);
    if (document.passedOver(i) || kind == text::StatementKind::local || kind == text::StatementKind::localFunction)
      continue;
    if (p == std::string_view::npos || p == 0 || !text::isGeneratedRegName(t.substr(0, p), prefix)) continue;
    const std::size_t k = document.indent(i);
    // Views into line i: every use below comes before line i is rewritten,
    // save the renaming's, which takes its own copy of reg.
    const std::string_view reg = t.substr(0, p);
    const std::string_view value = text::trimLineText(t.substr(p + 3));
    // An assignment that reads the register fails both promotion tests at
    // once: tested here once for both.
    if (assignmentReads(document, i, k, reg, value)) continue;

    const bool outer = session.promotions().canPromote(i, k, reg, value, true);
    const bool inner = !outer && canPromoteInnerUnread(session, i, k, reg);
    if (!outer && !inner) continue;

    const std::size_t blockStop = document.blockEnd(i, static_cast<std::ptrdiff_t>(k));
    NameCandidate c = inferRHSExprCandidate(value);
    const EffectiveScopeEnd scope = findEffectiveScopeEnd(session, i + 1, blockStop, k, reg, c.name);
    if (c.score < nameApplyThreshold && outer)
      offer(c, session.usage().usageCandidate(i + 1, scope.end, reg, value, true));
    if (c.score >= nameApplyThreshold) {
      if (outer && !c.name.empty() && hasMatchingSameDepthDecl(document, i, k, reg, c.name)) continue;
      const std::string name = allocScopedName(c.name, session, i, scope.end, k);
      if (name.empty()) continue;
      renameThroughScope(session, i, i + 1, scope, k, std::string(reg), name, value, true);
    } else if (outer && value == "{") {
      session.document().setLine(i, declaration(k, reg, "{", true));
    } else {
      continue;
    }
    changed = true;
  }
  return changed;
}

bool renameLocalsByUsage(RenameSession& session, const FuncSignatures& signatures) {
  KnownCallLines calls(session.document(), signatures);
  return renameLocalsByUsage(session, calls);
}

bool renameLocalsByUsage(RenameSession& session, KnownCallLines& calls) {
  const text::Lines& lines = session.lines();
  const text::LineDocument& document = session.document();
  const std::string_view prefix = session.prefix();
  bool changed = false;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    // A local after an attribute is left as it stands: the declaration
    // written anew would drop the attribute.
    if (document.kind(j) != text::StatementKind::local) continue;
    const text::Statement& local = document.statement(j);
    if (local.native) continue;
    const std::string_view nameText = document.soleName(j);
    if (!text::isGeneratedRegName(nameText, prefix)) continue;
    const bool hasValue = local.hasValue();
    const std::string reg(nameText);
    const std::string value(document.valueText(j));
    const std::size_t k = document.indent(j);
    const std::vector<std::size_t>* regLines = session.registerLines(reg);

    const std::size_t blockStop = document.blockEnd(j, static_cast<std::ptrdiff_t>(k));
    const std::size_t h = document.statementEnd(j, k);
    const NameCandidate c = hasValue ? inferRHSExprCandidate(value) : NameCandidate{};
    const EffectiveScopeEnd scope = findEffectiveScopeEnd(session, h, blockStop, k, reg, c.name);
    const std::size_t e = scope.end;

    NameCandidate best;
    if (hasValue) {
      const bool conflict = !visitLines(regLines, h, e, [&](std::size_t li) {
        if (document.indent(li) != k) return true;
        if (!assignsAlone(document, li, reg)) return true;
        return !c.name.empty() && inferRHSExprCandidate(document.valueText(li)).name == c.name;
      });
      if (!conflict) {
        offer(best, c);
        if (value == "{") offer(best, inferMultilineTableCandidate(document, j, h));
      }
    }
    offer(best, session.usage().usageCandidate(h, e, reg, value, hasValue));
    if (value.starts_with("{")) offer(best, inferFactoryReturnVarName(document, j, e, k, reg));
    offer(best, inferFromCallSites(calls, *regLines, h, e, reg, prefix));
    if (best.score < nameApplyThreshold) continue;

    const std::string name = allocScopedName(best.name, session, j, e, k);
    if (name.empty()) continue;
    renameThroughScope(session, j, h, scope, k, reg, name, value, hasValue);
    changed = true;
  }
  return changed;
}

bool promoteDeadSemanticAssigns(text::Lines& lines, std::string_view prefix) {
  RenameSession session(std::move(lines), prefix);
  const bool changed = promoteDeadSemanticAssigns(session);
  lines = session.take();
  return changed;
}

bool renameLocalsByUsage(text::Lines& lines, std::string_view prefix, const FuncSignatures& signatures) {
  RenameSession session(std::move(lines), prefix);
  const bool changed = renameLocalsByUsage(session, signatures);
  lines = session.take();
  return changed;
}

}  // namespace mordwyn::decompiler::naming
