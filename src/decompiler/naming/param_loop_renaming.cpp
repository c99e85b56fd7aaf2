#include "decompiler/naming/param_loop_renaming.h"

#include <optional>

#include <string>
#include <vector>

#include "common/unicode.h"
#include "decompiler/naming/line_helpers_use.h"
#include "decompiler/naming/loop_headers.h"
#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/naming/usage_name_rules.h"

namespace mordwyn::decompiler {

using namespace naming_detail;

namespace {

struct paramPiece {
  std::string name;
  std::string annotation;
  bool hasAnnotation = false;
  std::string text() const { return hasAnnotation ? name + ": " + annotation : name; }
};

paramPiece readPiece(std::string_view piece) {
  paramPiece p;
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) {
    p.name = std::string(piece);
  } else {
    p.name = std::string(trimWhiteSpace(piece.substr(0, colon)));
    p.annotation = std::string(trimWhiteSpace(piece.substr(colon + 1)));
    p.hasAnnotation = true;
  }
  return p;
}

std::string joinPieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += ", ";
    out += pieces[k];
  }
  return out;
}

// The header rebuilt around a new parameter list.
std::string withParams(std::string_view line, const paramParens& parens, const std::vector<std::string>& pieces) {
  std::string out(line.substr(0, static_cast<std::size_t>(parens.open) + 1));
  out += joinPieces(pieces);
  out += line.substr(static_cast<std::size_t>(parens.close));
  return out;
}

nameCandidate firstLoopVarCandidate(const Lines& lines, std::size_t i, std::size_t bodyEnd, std::string_view var,
                                    std::string_view iterator) {
  if (startsWith(iterator, "pairs(")) return {"key", 80, "pairs-key"};
  if (contains(iterator, "ipairs(") || contains(lines[i], "in classNames")) return {"index", 85, "loop-index"};
  if (bodyUsesAsIndex(lines, i + 1, bodyEnd, var, iterator)) return {"index", 85, "loop-index"};
  return {"key", 80, "loop-key"};
}

bool bodyUses(const Lines& lines, std::size_t from, std::size_t to, std::string_view name) {
  for (std::size_t li = from; li < to && li < lines.size(); ++li)
    if (identInText(lines[li], name)) return true;
  return false;
}

bool renameNumericLoop(Lines& lines, std::size_t i, std::size_t indent, std::size_t bodyEnd, const forHeader& header,
                       std::string_view prefix, VisibleDeclarations& visible,
                       const RegLineIndex& index) {
  const std::string old = header.variables.front();
  const std::size_t bodyIndent = indent + 4;
  std::string name = "_";
  const bool used = bodyUses(lines, i + 1, bodyEnd, old);
  if (used) {
    name.clear();
    for (std::string_view wanted : {"i", "j", "k"}) {
      if (allocScopedName(wanted, lines, i, bodyEnd, bodyIndent, prefix, visible) == wanted) {
        name = wanted;
        break;
      }
    }
    if (name.empty()) name = allocScopedName("i", lines, i, bodyEnd, bodyIndent, prefix, visible);
    if (name.empty()) return false;
  }
  lines[i] = withIndent(indent, "for " + name + " = " + header.range + " do");
  if (used) {
    replaceInScope(lines, i + 1, bodyEnd, bodyIndent, old, name, registerLines(index, old));
    visible.noteRenamed(lines, i, bodyEnd, name, registerLines(index, old));
  }
  return true;
}

bool renameGenericLoop(Lines& lines, std::size_t i, std::size_t indent, std::size_t bodyEnd, forHeader header,
                       std::string_view prefix, VisibleDeclarations& visible,
                       const RegLineIndex& index) {
  bool changed = false;
  const std::size_t bodyIndent = indent + 4;
  for (std::size_t p = 0; p < header.variables.size() && p < 2; ++p) {
    const std::string old = header.variables[p];
    if (!isGeneratedRegName(old, prefix)) continue;
    nameCandidate c;
    if (p == 0) {
      c = firstLoopVarCandidate(lines, i, bodyEnd, old, header.range);
    } else {
      c = inferParamOrLoopVarUsage(lines, i + 1, bodyEnd, old, "");
      if (c.score < nameApplyThreshold)
        c = header.range == "classNames" ? nameCandidate{"className", 85, "class-name-iter"}
                                          : nameCandidate{"value", 80, "loop-value"};
    }
    if (c.score < nameApplyThreshold) continue;
    const std::string name = allocScopedName(c.name, lines, i, bodyEnd, bodyIndent, prefix, visible);
    if (name.empty()) continue;
    header.variables[p] = name;
    lines[i] = withIndent(indent, "for " + joinPieces(header.variables) + " in " + header.range + " do");
    replaceInScope(lines, i + 1, bodyEnd, bodyIndent, old, name, registerLines(index, old));
    visible.noteRenamed(lines, i, bodyEnd, name, registerLines(index, old));
    changed = true;
  }
  return changed;
}

// The indexes a step reads, built at its first candidate: every rename of
// the step comes after that, so they describe the lines the step started
// from, and a round that finds nothing left to rename builds none.
class StepIndexes {
 public:
  StepIndexes(const Lines& lines, std::string_view prefix) : lines_(lines), prefix_(prefix) {}

  void ensure() {
    if (visible_) return;
    document_.emplace(lines_);
    visible_.emplace(lines_, *document_);
    // Renames only remove register names, so this stays a superset for the step.
    index_ = buildRegLineIndex(lines_, prefix_);
  }
  VisibleDeclarations& visible() { return *visible_; }
  const RegLineIndex& index() const { return index_; }

 private:
  const Lines& lines_;
  std::string_view prefix_;
  std::optional<LineDocument> document_;
  std::optional<VisibleDeclarations> visible_;
  RegLineIndex index_;
};

}  // namespace

bool renameParamsByUsage(Lines& lines, std::string_view prefix, const FuncSignatures& signatures) {
  bool changed = false;
  StepIndexes step(lines, prefix);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (isCommentLine(lines[i])) continue;
    paramParens parens = findFuncParamParens(lines[i]);
    if (parens.open < 0 || parens.open >= parens.close) continue;
    const std::size_t open = static_cast<std::size_t>(parens.open), close = static_cast<std::size_t>(parens.close);
    const std::string_view inner = std::string_view(lines[i]).substr(open + 1, close - open - 1);
    if (trimWhiteSpace(inner).empty()) continue;
    const std::size_t indent = indentOf(lines[i]);
    const std::size_t bodyIndent = indent + 4;
    const std::size_t bodyEnd = blockEnd(lines, i, static_cast<std::ptrdiff_t>(bodyIndent));

    std::vector<std::string> pieces;
    for (std::string_view piece : splitTopLevelCommas(inner)) pieces.emplace_back(piece);
    bool lineChanged = false;
    for (std::string& piece : pieces) {
      if (piece.empty() || piece == "..." || piece == "_") continue;
      paramPiece param = readPiece(piece);
      if (!isGeneratedRegName(param.name, prefix)) continue;
      step.ensure();
      VisibleDeclarations& visible = step.visible();
      const RegLineIndex& index = step.index();
      nameCandidate best = inferParamOrLoopVarUsage(lines, i + 1, bodyEnd, param.name, param.annotation);
      offer(best, inferFromCallSites(lines, i + 1, bodyEnd, param.name, prefix, signatures));
      if (best.score < nameApplyThreshold) {
        std::string alias = inferRecordFieldAlias(lines, i + 1, bodyEnd, param.name, prefix);
        if (!alias.empty()) best = nameCandidate{std::move(alias), 85, "record-field-alias"};
      }
      if (best.score < nameApplyThreshold) continue;
      const std::string name = allocScopedName(best.name, lines, i, bodyEnd, bodyIndent, prefix, visible);
      if (name.empty()) continue;
      const std::string old = param.name;
      param.name = name;
      piece = param.text();
      // The header takes the new name at once, so later parameters see it as taken.
      lines[i] = withParams(lines[i], parens, pieces);
      replaceInScope(lines, i + 1, bodyEnd, bodyIndent, old, name, registerLines(index, old));
      visible.noteRenamed(lines, i, bodyEnd, name, registerLines(index, old));
      lineChanged = true;
      // The list's length changed; find it again for the next rewrite.
      const paramParens again = findFuncParamParens(lines[i]);
      if (again.open != parens.open || again.close <= again.open) break;
      parens = again;
    }
    changed = changed || lineChanged;
  }
  return changed;
}

bool renameLoopVarsByUsage(Lines& lines, std::string_view prefix) {
  bool changed = false;
  StepIndexes step(lines, prefix);
  forHeader header;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trimmedLine(lines[i]);
    if (!startsWith(t, "for") || !parseForHeader(t, header)) continue;
    const std::size_t indent = indentOf(lines[i]);
    if (!header.generic) {
      if (!isGeneratedRegName(header.variables.front(), prefix)) continue;
      step.ensure();
      const std::size_t bodyEnd = blockEnd(lines, i, static_cast<std::ptrdiff_t>(indent + 4));
      changed = renameNumericLoop(lines, i, indent, bodyEnd, header, prefix, step.visible(), step.index()) || changed;
      continue;
    }
    bool any = false;
    for (std::size_t p = 0; p < header.variables.size() && p < 2; ++p)
      any = any || isGeneratedRegName(header.variables[p], prefix);
    if (!any) continue;
    step.ensure();
    const std::size_t bodyEnd = blockEnd(lines, i, static_cast<std::ptrdiff_t>(indent + 4));
    changed =
        renameGenericLoop(lines, i, indent, bodyEnd, std::move(header), prefix, step.visible(), step.index()) || changed;
  }
  return changed;
}

}  // namespace mordwyn::decompiler
