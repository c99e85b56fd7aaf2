/*
 * Gives parameters and loop variables with generated names a better one, header line by header
 * line from top to bottom. Each rename collects a candidate from the body, has allocScopedName
 * turn it into a name that fits the scope, rewrites the header and then replaces the old name in
 * the body. Lines are replaced in place and their number stays the same, so the body's end is
 * found once per header and holds for all of its variables. The session carries the document and
 * register index through these steps.
 */
#include "decompiler/naming/param_loop_renaming.h"

#include <optional>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "decompiler/naming/line_helpers_use.h"
#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/naming/usage_name_rules.h"
#include "decompiler/text/function_header.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// A one-line for header's variables and range, copied: renaming rewrites
// the line they are read from.
struct LoopHeader {
  std::vector<std::string> variables;
  std::string range;
};

// One parameter split into name and type, so that the name can change while the type is kept.
// Putting it together also evens out the spacing: "v1:number" comes back as "v1: number".
struct ParamPiece {
  std::string name;
  std::string annotation;
  bool hasAnnotation = false;
  std::string text() const { return hasAnnotation ? name + ": " + annotation : name; }
};

ParamPiece readPiece(std::string_view piece) {
  ParamPiece p;
  // The first colon ends the name, so a type with colons of its own stays whole: "v1: { x: number
  // }" gives "v1" and "{ x: number }".
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) {
    p.name = std::string(piece);
  } else {
    p.name = std::string(text::trimLineText(piece.substr(0, colon)));
    p.annotation = std::string(text::trimLineText(piece.substr(colon + 1)));
    p.hasAnnotation = true;
  }
  return p;
}

// Picks the name of a generic loop's first variable. Every path returns at least
// nameApplyThreshold, so this variable has a candidate even when the body tells nothing.
NameCandidate firstLoopVarCandidate(const text::Lines& lines, std::size_t i, std::size_t bodyEnd, std::string_view var,
                                    std::string_view iterator) {
  // The test is for the start of the iterator because "ipairs(" also contains "pairs(".
  if (iterator.starts_with("pairs(")) return {"key", 80, "pairs-key"};
  if (contains(iterator, "ipairs(") || contains(lines[i], "in classNames")) return {"index", 85, "loop-index"};
  if (bodyUsesAsIndex(lines, i + 1, bodyEnd, var, iterator)) return {"index", 85, "loop-index"};
  return {"key", 80, "loop-key"};
}

// Whether a listed line of [from, to) uses the name.
bool bodyUses(const text::Lines& lines, const std::vector<std::size_t>& listed, std::size_t from, std::size_t to,
              std::string_view name) {
  // The visitor stops at the first line that holds the name, and visitLines returns false when
  // stopped, hence the negation.
  return !visitLines(&listed, from, std::min(to, lines.size()),
                     [&](std::size_t li) { return !passes::identInText(lines[li], name); });
}

// Names a numeric loop's variable "_" when the body never reads it, else the first of i, j and k
// that is free. With i taken by an enclosing loop, the inner one gets j.
bool renameNumericLoop(RenameSession& session, std::size_t i, std::size_t indent, std::size_t bodyEnd,
                       const LoopHeader& header) {
  text::LineDocument& document = session.document();
  const text::Lines& lines = document.lines();
  const std::string old = header.variables.front();
  const std::size_t bodyIndent = indent + 4;
  std::string name = "_";
  const bool used = bodyUses(lines, *session.registerLines(old), i + 1, bodyEnd, old);
  if (used) {
    name.clear();
    for (std::string_view wanted : {"i", "j", "k"}) {
      // A result other than the wanted name means that the letter was not available here, so the
      // next one is tried.
      if (allocScopedName(wanted, session, i, bodyEnd, bodyIndent) == wanted) {
        name = wanted;
        break;
      }
    }
    // With all three letters taken, whatever allocScopedName makes out of "i" will do. An empty
    // result gives up before a line has been touched.
    if (name.empty()) name = allocScopedName("i", session, i, bodyEnd, bodyIndent);
    if (name.empty()) return false;
  }
  // The range is written back as it was: it is evaluated before the loop variable exists, so an
  // old name in it means an outer variable. For the same reason the replacement starts at the line
  // after the header.
  document.setLine(i, withIndent(indent, "for " + name + " = " + header.range + " do"));
  if (used) replaceInScope(document, i + 1, bodyEnd, bodyIndent, old, name);
  return true;
}

// Handles the first two variables of a generic loop; further ones keep their names. If the body
// suggests nothing better, "for v1, v2 in pairs(v3) do" becomes "for key, value in pairs(v3) do",
// provided both names are free.
bool renameGenericLoop(RenameSession& session, std::size_t i, std::size_t indent, std::size_t bodyEnd,
                       LoopHeader header) {
  text::LineDocument& document = session.document();
  const text::Lines& lines = document.lines();
  bool changed = false;
  const std::size_t bodyIndent = indent + 4;
  for (std::size_t p = 0; p < header.variables.size() && p < 2; ++p) {
    // A copy, since the entry is overwritten before the body replacement needs the old name.
    const std::string old = header.variables[p];
    if (!text::isGeneratedRegName(old, session.prefix())) continue;
    NameCandidate c;
    if (p == 0) {
      c = firstLoopVarCandidate(lines, i, bodyEnd, old, header.range);
    } else {
      // How the body uses the second variable comes first; the fixed names step in only when that
      // evidence is below the threshold.
      c = inferParamOrLoopVarUsage(lines, *session.registerLines(old), i + 1, bodyEnd, old, "");
      if (c.score < nameApplyThreshold)
        c = header.range == "classNames" ? NameCandidate{"className", 85, "class-name-iter"}
                                          : NameCandidate{"value", 80, "loop-value"};
    }
    if (c.score < nameApplyThreshold) continue;
    const std::string name = allocScopedName(c.name, session, i, bodyEnd, bodyIndent);
    if (name.empty()) continue;
    // The header copy keeps the new name, so the rewrite for the second variable does not bring
    // back the first one's old name.
    header.variables[p] = name;
    document.setLine(i, withIndent(indent, "for " + joinPieces(header.variables) + " in " + header.range + " do"));
    replaceInScope(document, i + 1, bodyEnd, bodyIndent, old, name);
    changed = true;
  }
  return changed;
}

}  // namespace

// Renames parameters from left to right, taking the stronger of body usage and call sites. The
// record field alias is consulted only when neither reaches the threshold.
bool renameParamsByUsage(RenameSession& session, const FuncSignatures& signatures) {
  text::LineDocument& document = session.document();
  const text::Lines& lines = document.lines();
  const std::string_view prefix = session.prefix();
  bool changed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only a line holding a header can hold a parameter list.
    if (!document.functionHeader(i) || document.passedOver(i)) continue;
    std::optional<text::FunctionHeader> header = text::openFunctionHeader(lines[i]);
    if (!header) continue;
    const std::string_view inner = header->params(lines[i]);
    if (text::trimLineText(inner).empty()) continue;
    const std::size_t indent = document.indent(i);
    const std::size_t bodyIndent = indent + 4;
    const std::size_t bodyEnd = document.blockEnd(i, static_cast<std::ptrdiff_t>(bodyIndent));

    std::vector<std::string> pieces;
    // The pieces are copied because the views point into the line that setLine replaces below.
    for (std::string_view piece : text::splitTopLevelCommas(inner)) pieces.emplace_back(piece);
    bool lineChanged = false;
    for (std::string& piece : pieces) {
      if (piece.empty() || piece == "..." || piece == "_") continue;
      ParamPiece param = readPiece(piece);
      if (!text::isGeneratedRegName(param.name, prefix)) continue;
      NameCandidate best =
          inferParamOrLoopVarUsage(lines, *session.registerLines(param.name), i + 1, bodyEnd, param.name,
                                   param.annotation);
      // A call-site name wins only with a higher score; at 85 against 85 the usage name stays.
      offer(best, inferFromCallSites(lines, *session.registerLines(param.name), i + 1, bodyEnd, param.name, prefix,
                                     signatures));
      if (best.score < nameApplyThreshold) {
        std::string alias = inferRecordFieldAlias(document, i + 1, bodyEnd, param.name, prefix);
        if (!alias.empty()) best = NameCandidate{std::move(alias), 85, "record-field-alias"};
      }
      if (best.score < nameApplyThreshold) continue;
      const std::string name = allocScopedName(best.name, session, i, bodyEnd, bodyIndent);
      if (name.empty()) continue;
      const std::string old = param.name;
      param.name = name;
      // The piece is a reference into the list, so this updates what withParams joins, with the
      // type kept.
      piece = param.text();
      // The header takes the new name at once, so later parameters see it as taken.
      document.setLine(i, withParams(lines[i], *header, pieces));
      replaceInScope(document, i + 1, bodyEnd, bodyIndent, old, name);
      lineChanged = true;
      // The list's length changed; find it again for the next rewrite.
      const std::optional<text::FunctionHeader> again = text::openFunctionHeader(lines[i]);
      // Only the closing position may move: in "function f(v1, v2)" it goes from 17 to 20 when v1
      // becomes index, while the opening one stays at 10. A stale 17 would copy part of the old
      // list after the new one. If the header no longer opens at the same place, the remaining
      // parameters are left alone.
      if (!again || again->open != header->open) break;
      header = again;
    }
    changed = changed || lineChanged;
  }
  return changed;
}

bool renameLoopVarsByUsage(RenameSession& session) {
  const text::LineDocument& document = session.document();
  const text::Lines& lines = document.lines();
  bool changed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The rewrite puts the header back together from its parts, so it takes
    // only headers on one line whose variables carry no annotation.
    const text::Statement& read = document.statement(i);
    if (read.loop == text::Statement::Loop::none || !read.headerClosed ||
        contains(read.head.of(lines[i]), ":"))
      continue;
    LoopHeader header{{}, std::string(read.value.of(lines[i]))};
    document.forEachListed(i, [&](const text::ListedName& v) { header.variables.emplace_back(v.name); });
    const std::size_t indent = document.indent(i);
    if (read.loop != text::Statement::Loop::generic) {
      // A numeric loop has a single variable, so a name that is not generated settles the whole
      // line.
      if (!text::isGeneratedRegName(header.variables.front(), session.prefix())) continue;
      const std::size_t bodyEnd = document.blockEnd(i, static_cast<std::ptrdiff_t>(indent + 4));
      // The call stands before "||" so that it still runs once an earlier loop has set changed.
      changed = renameNumericLoop(session, i, indent, bodyEnd, header) || changed;
      continue;
    }
    // The block's end is searched for only when one of the two variables that can be renamed has a
    // generated name.
    bool any = false;
    for (std::size_t p = 0; p < header.variables.size() && p < 2; ++p)
      any = any || text::isGeneratedRegName(header.variables[p], session.prefix());
    if (!any) continue;
    const std::size_t bodyEnd = document.blockEnd(i, static_cast<std::ptrdiff_t>(indent + 4));
    changed = renameGenericLoop(session, i, indent, bodyEnd, std::move(header)) || changed;
  }
  return changed;
}

bool renameParamsByUsage(text::Lines& lines, std::string_view prefix, const FuncSignatures& signatures) {
  // The lines are moved into the session and come back through take, so the caller's vector must
  // not be read in between.
  RenameSession session(std::move(lines), prefix);
  const bool changed = renameParamsByUsage(session, signatures);
  lines = session.take();
  return changed;
}

bool renameLoopVarsByUsage(text::Lines& lines, std::string_view prefix) {
  RenameSession session(std::move(lines), prefix);
  const bool changed = renameLoopVarsByUsage(session);
  lines = session.take();
  return changed;
}

}  // namespace mordwyn::decompiler::naming
