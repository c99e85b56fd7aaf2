/*
 * Picks a name for a rename candidate, makes a name unique and writes it into the lines.
 * chooseName tries debug hints first and, outside nested mode, falls back to rules that read the
 * recorded values; uniqueName numbers a name that is reserved or in force; rewrite edits the
 * declaration, its uses and, when told to, a function assignment. chooseName and rewrite both
 * consume the hint queues, so chooseName has to come first. Native marks are collected during
 * rewriting and reach the text in applyNativeMarks.
 */
#include <algorithm>

#include <re2/re2.h>

#include "common/unicode.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/text/line_model.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/naming/local_renamer.h"
#include "decompiler/passes/re2_text.h"
#include "decompiler/naming/script_mode_rules.h"
#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler::naming::detail {

namespace {

// Numbered variants tried before a name is given up as taken.
constexpr int maxNameVariants = 100000;



// The text of the line from the "(" of its first "function(" on.
std::string_view fromFunctionParen(std::string_view line) {
  // The offset 8 keeps the parenthesis: "v3 = function(a, b)" gives "(a, b)".
  const std::size_t at = line.find("function(");
  return at == std::string_view::npos ? std::string_view() : line.substr(at + 8);
}

}  // namespace

std::string LocalRenamer::chooseName(RenameCandidate& c, bool moduleHit, std::optional<std::size_t>& convertLine,
                                     bool& convertNative) {
  if (!c.hintName.empty()) return c.hintName;
  const std::size_t e = c.indent;
  if (c.bareDeclaration() && !c.recorded.empty()) {
    bool onlyNilOrFunction = true;
    bool anyFunction = false;
    for (const std::string_view r : c.recorded) {
      const bool fn = r.starts_with("function(");
      anyFunction = anyFunction || fn;
      onlyNilOrFunction = onlyNilOrFunction && (fn || r == "nil");
    }
    if (onlyNilOrFunction && anyFunction) {
      // Peeked first, because a nameless hint must stay queued here: rewrite later takes one hint
      // per counted function, this one included.
      const text::ClosureDebugHint hint = hints_.peekFunction(c.name);
      if (!hint.name.empty()) {
        hints_.takeFunction(c.name);
        const std::size_t recordedFunctions = c.functionValues;
        // One hint is already taken, so rewrite must take one fewer. With three recorded
        // functions, one goes here and two there, which leaves the queue at the next declaration's
        // hint.
        if (c.functionValues > 0) --c.functionValues;
        // Only a sole function can become a function statement; with several, the variable is
        // assigned more than once and keeps its assignments.
        if (recordedFunctions == 1 && c.firstFunctionLine) {
          const std::size_t first = *c.firstFunctionLine;
          std::size_t end = document_.statementEnd(first, e);
          // A line tag stands unindented before the closing "end" it places.
          std::size_t close = end;
          while (close < lines_.size() && text::parseExactLineTag(lines_[close])) ++close;
          if (close > end && close < lines_.size() && document_.indent(close) == e && document_.trimmed(close) == "end")
            end = document_.statementEnd(close, e);
          if (end > first + 1) {
            std::size_t last = end - 1;
            while (last > first && document_.blank(last)) --last;
            // The conversion needs a value of several lines whose last line that isn't blank is a
            // bare "end", so nothing may follow the function's close, such as a call or a
            // parenthesis.
            if (document_.trimmed(last) == "end") {
              convertLine = first;
              convertNative = hint.native;
            }
          }
        }
        return hint.name;
      }
    } else {
      // Reached when the recorded values are all nil or include something other than nil and
      // functions.
      const std::string valueHint = hints_.peekValue(c.name);
      if (!valueHint.empty()) {
        hints_.takeValue(c.name);
        return valueHint;
      }
    }
  }
  // Nested mode relies on hints alone; the rules below infer names from values.
  if (options_.nested) return {};
  if (c.hasInit && c.recorded.size() == 1 && flag_ && flag_->depth == e) {
    re2::StringPiece ok, res;
    // The value must combine exactly the two variables of the remembered flag, at the same indent;
    // another pair falls through to the general rules.
    if (RE2::FullMatch(passes::detail::piece(c.init), flagAndPattern(), &ok, &res) &&
        passes::detail::view(ok) == flag_->okVar && passes::detail::view(res) == flag_->resVar)
      return "FFlag" + flag_->flag;
  }
  if (c.recorded.size() == 2 && c.recorded[0] == "nil" && c.recorded[1].starts_with("coroutine.create(")) return "co";
  if (!c.recorded.empty()) {
    // Every recorded value must suggest the same name. One that suggests another, or none, clears
    // the result, and the later rules get their turn.
    std::string agreed = text::inferNameFromRHS(c.recorded.front());
    for (std::size_t i = 1; i < c.recorded.size() && !agreed.empty(); ++i)
      if (text::inferNameFromRHS(c.recorded[i]) != agreed) agreed.clear();
    if (!agreed.empty()) return agreed;
  }
  if (!moduleHit && c.recorded.size() == 1 && c.recorded.front() == "{}") {
    const std::span<const std::size_t> listed = document_.words().linesOf(c.name, c.scanStart, c.scopeEnd);
    std::string alias =
        inferTableFieldAliasOn(lines_, std::vector<std::size_t>(listed.begin(), listed.end()), c.name, prefix_);
    if (!alias.empty()) return alias;
  }
  // The module name comes last, so a name agreed on by the recorded values wins over it.
  if (moduleHit) return std::string(moduleName_);
  return {};
}

bool LocalRenamer::inForce(std::string_view name, std::size_t w) const {
  const auto it = activeEnds_.find(name);
  return it != activeEnds_.end() && it->second > w;
}

std::string LocalRenamer::uniqueName(const std::string& name, std::size_t w) {
  if (!reserved(name) && !inForce(name, w)) return name;
  // Where a plain number would make the name look like a generated register, an underscore goes in
  // between.
  const std::string stem = text::isGeneratedRegName(name + "2", prefix_) ? name + "_" : name;
  // Many locals share a stem (part, part2, ...): the scan resumes where the
  // last one for this stem stopped while every variant below it is still
  // taken (reserved words stay taken; names in force stay so until the
  // walk passes the end of their scope).
  VariantCursor& cursor = variantCursors_[stem];
  int k = 2;
  std::size_t takenUntil = static_cast<std::size_t>(-1);
  if (w < cursor.takenUntil) {
    k = cursor.next;
    takenUntil = cursor.takenUntil;
  }
  for (; k < maxNameVariants; ++k) {
    std::string candidate = stem + std::to_string(k);
    if (reserved(candidate) || text::isGeneratedRegName(candidate, prefix_)) continue;
    if (const auto it = activeEnds_.find(candidate); it != activeEnds_.end() && it->second > w) {
      takenUntil = std::min(takenUntil, it->second);
      continue;
    }
    cursor.next = k;
    cursor.takenUntil = takenUntil;
    return candidate;
  }
  // An empty result means that no variant was free.
  return {};
}

void LocalRenamer::markNative(std::size_t line, std::size_t indent) {
  // A line already preceded by a standalone "@native" gets no second mark.
  if (line == 0 || document_.trimmed(line - 1) != "@native") nativeMarks_[line] = indent;
}

void LocalRenamer::rewrite(RenameCandidate& c, const std::string& f, std::optional<std::size_t> convertLine,
                           bool convertNative) {
  const std::string& n = c.name;
  const std::size_t w = c.line;
  const std::string indent(c.indent, ' ');
  // chooseName has lowered this count if it used a hint, so together they take one hint per
  // recorded function.
  if (c.bareDeclaration())
    for (std::size_t i = 0; i < c.functionValues; ++i) hints_.takeFunction(n);

  const std::string& decl = lines_[w];
  // The "=" of the declaration or the assignment the candidate stands on.
  const std::size_t eq = document_.statement(w).equals;
  std::string declared;
  if (c.functionHinted) {
    declared = indent + "local function " + f + std::string(fromFunctionParen(decl));
    if (c.native) markNative(w, c.indent);
  } else if (c.shape == RenameCandidate::Shape::Local && c.hasInit) {
    // Only the left side changes, since the value is evaluated before the new local exists: "local
    // v1 = v1 + 1" becomes "local count = v1 + 1".
    declared = passes::replaceIdentInLine(std::string_view(decl).substr(0, eq), n, f) + decl.substr(eq);
  } else if (c.shape != RenameCandidate::Shape::Assignment) {
    declared = passes::replaceIdentInLine(decl, n, f);
    if (c.isLocalFunction() && c.native) markNative(w, c.indent);
  } else if (c.init == "nil") {
    declared = indent + "local " + f;
  } else {
    // The tail starts at the equals sign, so "v1 = 5" becomes "local count = 5".
    declared = indent + "local " + f + " " + decl.substr(eq);
  }
  setLine(w, std::move(declared));

  // The word index may list lines that no longer hold the name, hence the second look at the text.
  // Lines in shadows belong to another variable of the same name and stay untouched.
  for (const std::size_t k : document_.words().linesOf(n, c.scanStart, c.scopeEnd))
    if (lines_[k].find(n) != std::string::npos && !c.shadows.contains(k))
      setLine(k, passes::replaceIdentInLine(lines_[k], n, f));

  if (convertLine) {
    const std::string& line = lines_[*convertLine];
    const std::string_view tail = fromFunctionParen(line);
    if (!tail.empty()) {
      const std::size_t own = document_.indent(*convertLine);
      // Rebuilds "v1 = function(a)" as "function count(a)", keeping the line's own indent.
      setLine(*convertLine, std::string(own, ' ') + "function " + f + std::string(tail));
      if (convertNative) markNative(*convertLine, own);
    }
  }

  if (c.split) {
    const std::size_t s = *c.split;
    const std::string& line = lines_[s];
    if (const std::size_t at = document_.statement(s).equals; at != text::Statement::npos) {
      // The split statement starts a fresh local under the old name, while its value still reads
      // the renamed one: "v1 = v1 + 1" becomes "local v1 = count + 1".
      const std::string right = passes::replaceIdentInLine(std::string_view(line).substr(at), n, f);
      setLine(s, text::trimLineText(right) == "= nil" ? indent + "local " + n : indent + "local " + n + " " + right);
    }
    // The value may run over several lines, and its continuation lines read the renamed variable
    // too.
    const std::size_t end = document_.statementEnd(s, c.indent);
    for (std::size_t x = s + 1; x < end; ++x) setLine(x, passes::replaceIdentInLine(lines_[x], n, f));
  }
}

void LocalRenamer::applyNativeMarks() {
  for (const auto& [line, indent] : nativeMarks_) {
    // Marks hold line numbers, so a line that is gone or shorter than the recorded indent is
    // skipped.
    if (line >= lines_.size() || lines_[line].size() < indent) continue;
    std::string_view text = std::string_view(lines_[line]).substr(indent);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Keeps a second application from doubling the attribute.
    if (text.starts_with("@native ")) continue;
    setLine(line, std::string(indent, ' ') + "@native " + std::string(text));
  }
}

}  // namespace mordwyn::decompiler::naming::detail
