#include <algorithm>
#include <vector>

#include <re2/re2.h>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/text/code_words.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/naming/local_renamer.h"
#include "decompiler/passes/loop_variables.h"
#include "decompiler/passes/re2_text.h"
#include "decompiler/naming/script_mode_rules.h"
#include "decompiler/text/rebinding.h"
#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler::naming {

namespace code_words = text::code_words;

namespace detail {

namespace {

// Whether "function" stands in the line's code, not in a string or comment.
bool functionInCode(std::string_view line) {
  bool found = false;
  code_words::forEachCodeWord(line, false, [&](const code_words::CodeWord& w) {
    found = !w.field && line.substr(w.pos, w.len) == "function";
    return found;
  });
  return found;
}

const RE2& featureFlagPattern() {
  static const RE2 pattern(R"re(UserSettings\(\):IsUserFeatureEnabled\("([A-Za-z_][A-Za-z0-9_]*)"\))re");
  return pattern;
}

}  // namespace

const RE2& flagAndPattern() {
  static const RE2 pattern(R"re(^([A-Za-z_][A-Za-z0-9_]*)\s+and\s+([A-Za-z_][A-Za-z0-9_]*)$)re");
  return pattern;
}

LocalRenamer::LocalRenamer(text::LineDocument& document, const RenameLocalsOptions& options, bool ownDocument)
    : document_(document),
      lines_(document_.lines()),
      options_(options),
      prefix_(options.prefix),
      hints_(options.nested ? options.hints : std::span<const text::ClosureDebugHint>{}),
      ownDocument_(ownDocument) {
  if (!options.nested) {
    moduleName_ = options.scriptName;
    if (!moduleName_.empty()) {
      ModuleReturn found = findModuleReturn(document_, prefix_);
      moduleLine_ = found.line;
      moduleReg_ = std::move(found.reg);
    }
  }
}

void LocalRenamer::run() {
  // A nested function's text holds no function body but its children's,
  // opened or never closed: their lines are no candidates (names repeat
  // from a function to its children, the hints are this function's).
  std::size_t childBodyEnd = 0;
  for (std::size_t w = 0; w < lines_.size(); ++w) {
    if (w < childBodyEnd) continue;
    // A view into line w: the only rewrite of it before the candidate's
    // scan (an unnamed local function's) reads the text before it replaces it.
    // The document keeps every line's indent current through the edits.
    const std::string_view t = document_.trimmed(w);
    if (t.empty()) continue;
    const std::size_t e = document_.indent(w);
    if (options_.nested && document_.functionHeader(w) && functionInCode(t))
      childBodyEnd = document_.blockEnd(w, static_cast<std::ptrdiff_t>(e) + 4);
    notePcall(w, t, e);
    std::optional<RenameCandidate> candidate = candidateAt(w, t, e);
    if (!candidate || !text::isGeneratedRegName(candidate->name, prefix_)) continue;
    if (options_.nested && !hintCanName(*candidate)) continue;
    scan(*candidate);
    if (candidate->abort) continue;
    const bool moduleHit = !options_.nested && moduleLine_ > static_cast<std::ptrdiff_t>(w) &&
                           moduleLine_ < static_cast<std::ptrdiff_t>(candidate->scopeEnd) && e == 0 &&
                           candidate->name == moduleReg_;
    if (!moduleHit && candidate->hintName.empty() && candidate->recorded.empty()) continue;
    std::optional<std::size_t> convertLine;
    bool convertNative = false;
    const std::string chosen = chooseName(*candidate, moduleHit, convertLine, convertNative);
    if (chosen.empty() || bytecode::isLuauKeyword(chosen) || !bytecode::isIdentString(chosen) || text::isGeneratedRegName(chosen, prefix_))
      continue;
    const std::string final = uniqueName(chosen, w);
    if (final.empty()) continue;
    if (options_.keepFunctionNames && final != chosen) convertLine.reset();
    std::size_t& end = activeEnds_[final];
    end = std::max(end, candidate->firstScopeEnd);
    rewrite(*candidate, final, convertLine, convertNative);
  }
  if (!options_.nested && !classTables(lines_).empty()) convertClassMethods(document_, reserved("self"));
  applyNativeMarks();
}

bool LocalRenamer::reserved(std::string_view name) {
  if (!reservedTaken_) {
    reservedTaken_ = true;
    if (ownDocument_) {
      snapshot_.emplace(lines_, prefix_, options_.units);
    } else {
      reservedWords_ = &document_.reservedWords();
      reservedMark_ = reservedWords_->mark(lines_);
    }
    if (options_.units != nullptr && !options_.units->empty())
      unitWords_ = passes::ClosedUnits::OpenedWords(*options_.units, lines_, prefix_);
  }
  if (bytecode::isLuauKeyword(name) || (options_.reserved != nullptr && options_.reserved->contains(name))) return true;
  return (snapshot_ ? snapshot_->contains(name) : reservedWords_->stoodAt(name, reservedMark_)) ||
         unitWords_.contains(name);
}

void LocalRenamer::setLine(std::size_t li, std::string text) {
  // A line whose name stands only where a rename does not reach (a field,
  // a string) comes back as it was: it need not be read again.
  if (lines_[li] != text) document_.setLine(li, std::move(text));
}

bool LocalRenamer::hintCanName(const RenameCandidate& c) const {
  // A nested function's locals take only hint names (chooseName): with none
  // queued for the register the scope scan could lead to no rename. The scan
  // takes value hints only, so none can appear during it.
  if (!c.hintName.empty()) return true;
  return c.bareDeclaration() && (!hints_.peekFunction(c.name).name.empty() || !hints_.peekValue(c.name).empty());
}

passes::PromotionIndex& LocalRenamer::promotions() { return promotions_ ? *promotions_ : promotions_.emplace(document_); }

void LocalRenamer::notePcall(std::size_t w, std::string_view t, std::size_t e) {
  if (t.find("= pcall(function()") == std::string_view::npos || w + 2 >= lines_.size()) return;
  std::string flag;
  if (!RE2::PartialMatch(passes::detail::piece(lines_[w + 1]), featureFlagPattern(), &flag)) return;
  // "local ok, res = pcall(function()" or "ok, res = pcall(function()".
  const text::Statement& s = document_.statement(w);
  if (!(s.isLocal() && s.hasValue()) && !s.isAssignment()) return;
  std::string_view targets[2];
  std::size_t n = 0;
  document_.forEachListed(w, [&](const text::ListedName& item) {
    if (n < 2) targets[n] = item.name;
    ++n;
  });
  if (n != 2) return;
  flag_ = FlagPcall{std::string(targets[0]), std::string(targets[1]), std::move(flag), e};
}

bool LocalRenamer::flagTest(std::string_view value, std::size_t e) const {
  if (options_.nested || !flag_ || flag_->depth != e) return false;
  re2::StringPiece ok, res;
  return RE2::FullMatch(passes::detail::piece(value), flagAndPattern(), &ok, &res) &&
         passes::detail::view(ok) == flag_->okVar && passes::detail::view(res) == flag_->resVar;
}

void LocalRenamer::rewriteUnnamedLocalFunction(std::size_t w, std::string_view t, std::size_t e,
                                               std::string_view name) {
  // A function that calls itself must stay a local function: a local is not
  // in scope in its own initialiser. The header line's own body counts (a
  // function written on one line), and so does the closing line.
  const std::size_t close = t.find(')');
  if (close != std::string_view::npos && passes::identInText(t.substr(close + 1), name)) return;
  const std::size_t end = document_.blockEnd(w, static_cast<std::ptrdiff_t>(e) + 4);
  bool hasBody = false;
  for (std::size_t x = w + 1; x < end && !hasBody; ++x) hasBody = !document_.blank(x);
  // Only a function with a body has a closing line of its own.
  const std::size_t last = hasBody ? std::min(end + 1, lines_.size()) : end;
  for (std::size_t x = w + 1; x < last; ++x)
    if (passes::identInText(lines_[x], name)) return;
  const std::size_t paren = t.find('(');
  setLine(w, std::string(e, ' ') + "local " + std::string(name) + " = function" + std::string(t.substr(paren)));
}

std::optional<RenameCandidate> LocalRenamer::candidateAt(std::size_t w, std::string_view t, std::size_t e) {
  // Most lines are assignments or no candidate at all: the candidate is made
  // only for a declaration, and only a line opening with "@" has an
  // attribute to pass over.
  const text::StatementKind kind = document_.kind(w);
  if (kind == text::StatementKind::assignment) return assignmentCandidate(w, e);
  if (kind != text::StatementKind::local && kind != text::StatementKind::localFunction) return std::nullopt;
  RenameCandidate c;
  c.line = w;
  c.indent = e;
  if (kind == text::StatementKind::localFunction) {
    const text::NativeAttrStripped stripped = text::stripNativeAttr(t);
    const std::string_view s = stripped.rest;
    const std::string_view name = document_.localFunctionName(w);
    if (name.empty()) return std::nullopt;
    c.name = std::string(text::trimLineText(name));
    if (!text::isGeneratedRegName(c.name, prefix_)) return std::nullopt;
    const text::ClosureDebugHint hint = hints_.takeFunction(c.name);
    const bool moduleReturned = moduleLine_ >= 0 && e == 0 && c.name == moduleReg_;
    if (hint.name.empty() && !moduleReturned) {
      if (options_.nested && options_.anyDebugName && !hint.native && !stripped.hadAttr)
        rewriteUnnamedLocalFunction(w, s, e, c.name);
      return std::nullopt;
    }
    c.shape = RenameCandidate::Shape::LocalFunction;
    c.hintName = hint.name;
    c.native = hint.native || stripped.hadAttr;
    return c;
  }
  // "local name" or "local name = value"; most locals are no candidate.
  const std::string_view sole = document_.soleName(w);
  if (!text::isGeneratedRegName(sole, prefix_)) return std::nullopt;
  c.name = std::string(sole);
  if (document_.statement(w).hasValue()) {
    c.hasInit = true;
    c.init = std::string(document_.valueText(w));
  }
  if (c.hasInit && text::startsWith(c.init, "function(")) {
    const text::ClosureDebugHint hint = hints_.takeFunction(c.name);
    if (!hint.name.empty()) {
      c.functionHinted = true;
      c.native = hint.native;
      c.hintName = hint.name;
    }
  } else {
    c.hintName = hints_.peekValue(c.name);
    hints_.takeValue(c.name);
  }
  return c;
}

std::optional<RenameCandidate> LocalRenamer::assignmentCandidate(std::size_t w, std::size_t e) {
  // "name = value".
  const std::string_view name = document_.soleName(w);
  if (!text::isGeneratedRegName(name, prefix_)) return std::nullopt;
  const std::string_view value = document_.valueText(w);
  if (value.empty()) return std::nullopt;
  // Most assignments are no candidate: the candidate's copies wait for one.
  const auto candidate = [&] {
    RenameCandidate c;
    c.shape = RenameCandidate::Shape::Assignment;
    c.line = w;
    c.indent = e;
    c.name = std::string(name);
    c.hasInit = true;
    c.init = std::string(value);
    return c;
  };
  if (text::startsWith(value, "function(")) {
    const text::ClosureDebugHint hint = hints_.takeFunction(name);
    if (hint.name.empty() || !promotions().canPromote(w, e, name, value, false)) return std::nullopt;
    RenameCandidate c = candidate();
    c.functionHinted = true;
    c.hintName = hint.name;
    c.native = hint.native;
    return c;
  }
  if (value == "nil") {
    if (!promotions().canPromote(w, e, name, value, false)) return std::nullopt;
    return candidate();
  }
  std::string hint = hints_.peekValue(name);
  if (hint.empty() && !flagTest(value, e)) {
    if (options_.nested || text::inferNameFromRHS(value).empty()) return std::nullopt;
  }
  if (!promotions().canPromote(w, e, name, value, false)) {
    hints_.takeValue(name);
    return std::nullopt;
  }
  hints_.takeValue(name);
  RenameCandidate c = candidate();
  c.hintName = std::move(hint);
  return c;
}

void LocalRenamer::scan(RenameCandidate& c) {
  const std::string& n = c.name;
  const std::size_t e = c.indent;
  const auto depth = static_cast<std::ptrdiff_t>(e);
  c.firstScopeEnd = document_.blockEnd(c.line, depth);
  c.scopeEnd = c.firstScopeEnd;
  c.scanStart = c.isLocalFunction() ? c.line + 1 : document_.statementEnd(c.line, e);
  if (c.isLocalFunction()) c.shadows.add(c.line + 1, text::readRebinding(document_, c.line, n).parameterEnd);
  if (c.hasInit) c.recorded.push_back(c.init);

  for (const std::size_t k : document_.words().linesOf(n, c.scanStart, c.firstScopeEnd)) {
    const std::string_view line = lines_[k];
    const std::string_view v = document_.trimmed(k);
    if (v.empty() || line.find(n) == std::string_view::npos || c.shadows.contains(k)) continue;
    if (options_.units != nullptr && options_.units->pins(line, n)) {
      c.abort = true;
      return;
    }
    const std::size_t m = document_.indent(k);
    const text::Rebinding binding = text::readRebinding(document_, k, n);
    if (binding.declares == text::Declares::local || binding.declares == text::Declares::localFunction) {
      const bool readsItself =
          binding.outerFrom != text::Rebinding::npos && passes::identInText(line.substr(binding.outerFrom), n);
      // A local is not in scope in its own initialiser: the continuation
      // lines of `local n = function() ... n ... end` still read this
      // variable, except inside a function literal whose own parameter has
      // the name.
      bool initReads = false;
      for (std::size_t x = std::max(k + 1, binding.parameterEnd); x < binding.outerEnd && !initReads; ++x)
        initReads = passes::identInText(lines_[x], n);
      if (m == e) {
        if (readsItself || initReads) {
          c.abort = true;
        } else {
          c.scopeEnd = k;
        }
        return;
      }
      if (m > e) {
        if (readsItself) {
          c.abort = true;
          return;
        }
        c.shadows.add(k, k + 1);
        c.shadows.add(k + 1, binding.parameterEnd);
        c.shadows.add(binding.scopeBegin, binding.scopeEnd);
        continue;
      }
    }
    if (binding.declares == text::Declares::loopVariable) {
      if (passes::loopReadsOuter(document_, k, binding, n, tokenizer_)) {
        c.abort = true;
        return;
      }
      c.shadows.add(k, binding.scopeEnd);
      continue;
    }
    if (binding.parameter) {
      // Uses on the header line itself may be the parameter's (a function
      // written on one line); renaming could not tell them apart.
      if (passes::identInText(v, n)) {
        c.abort = true;
        return;
      }
      c.shadows.add(k + 1, binding.parameterEnd);
    }
    const text::Statement& statement = document_.statement(k);
    if (!statement.isAssignment()) continue;
    if (document_.soleName(k) == n) {
      const std::string_view r = document_.valueText(k);
      if (m == e) {
        const SplitResult result = splitTest(c, k, r);
        if (result == SplitResult::Split) return;
      }
      const bool function = text::startsWith(r, "function(");
      c.recorded.push_back(r);
      if (function) {
        if (c.functionValues == 0) c.firstFunctionLine = k;
        ++c.functionValues;
      }
    } else if (document_.firstListed(k) == n) {
      // The first of several targets: its value is not followed.
      c.abort = true;
    }
  }
}

LocalRenamer::SplitResult LocalRenamer::splitTest(RenameCandidate& c, std::size_t k, std::string_view r) {
  const std::string& n = c.name;
  if (c.recorded.empty() && !c.isLocalFunction()) return SplitResult::Record;
  const std::string base = c.recorded.empty() ? std::string() : text::inferNameFromRHS(c.recorded.front());
  const std::string fresh = text::inferNameFromRHS(r);
  const std::string valueHint = hints_.peekValue(n);
  const bool isFunction = text::startsWith(r, "function(");
  if (!isFunction && !valueHint.empty() && valueHint == c.hintName) {
    hints_.takeValue(n);
    return SplitResult::RecordTaken;
  }
  const bool usesItself = passes::identInText(r, n);
  const bool newValue = (!fresh.empty() && fresh != base) ||
                        (!base.empty() && fresh.empty() && c.recorded.size() == 1 && c.recorded.front() != "nil" &&
                         !usesItself);
  const bool newInstance = !c.recorded.empty() && !usesItself &&
                           (RE2::PartialMatch(passes::detail::piece(r), text::instanceNewPattern()) ||
                            RE2::PartialMatch(passes::detail::piece(r), text::instanceNewChoicePattern()));
  bool tried = c.isLocalFunction() || newValue || newInstance;
  if (!tried) {
    if (isFunction) {
      tried = !hints_.peekFunction(n, c.functionValues).name.empty();
    } else {
      tried = !valueHint.empty();
    }
  }
  if (!tried && r == "nil" && !c.recorded.empty() && c.recorded.front() != "nil") tried = true;
  if (!tried) return SplitResult::Record;
  // A function literal in the new value that calls the variable means the
  // variable itself (the recursive call of `r0 = function(x) ... r0(...)`):
  // splitting would leave those calls on the old variable.
  const std::size_t end = document_.statementEnd(k, c.indent);
  bool holdsFunction = r.find("function") != std::string_view::npos;
  bool mentions = usesItself;
  for (std::size_t x = k + 1; x < end; ++x) {
    holdsFunction = holdsFunction || lines_[x].find("function") != std::string::npos;
    mentions = mentions || passes::identInText(lines_[x], n);
  }
  if (holdsFunction && mentions) return SplitResult::Record;
  if (!promotions().canPromote(k, c.indent, n, r, newValue)) return SplitResult::Record;
  c.split = k;
  c.scopeEnd = k;
  return SplitResult::Split;
}

}  // namespace detail

namespace {

// A nested function's renaming reaches into its children's bodies only
// through their free uses, which the placeholders show: register names
// repeat from a function to its children, so a hint or a name of this
// function says nothing of a child's own locals. The units are opened only
// where the promotion test's count of locals could reach its limit: it
// counts the "local " lines at or above the indent it is asked at, and it
// is asked at a candidate's indent; a placed unit's lines all stand below
// its placeholder. The renaming adds "local " lines on its way, two at
// most for each hint it takes (the assignment it declares and the one it
// splits off); only a hint with a usable name names anything.
text::Lines openUnitsRenamingReads(text::Lines lines, const RenameLocalsOptions& options) {
  const passes::ClosedUnits& units = *options.units;
  if (!options.nested) return units.open(std::move(lines));
  std::size_t deepest = 0;
  bool placed = false;
  for (const std::string& line : lines) {
    if (units.placement(line)) {
      placed = true;
      continue;
    }
    const std::size_t indent = text::indentOf(line);
    const std::string_view text = std::string_view(line).substr(indent);
    if (text::startsLocal(text) || text.find(" = ") != std::string_view::npos)
      deepest = std::max(deepest, indent);
  }
  if (!placed) return lines;
  std::size_t localLines = 0;
  for (const text::ClosureDebugHint& hint : options.hints)
    if (!hint.reg.empty() && bytecode::isIdentifier(hint.name)) localLines += 2;
  for (const std::string& line : lines) {
    const std::size_t indent = text::indentOf(line);
    if (indent > deepest) continue;
    if (const std::optional<passes::ClosedUnits::Placement> p = units.placement(line)) {
      localLines += p->unit->localLines;
    } else if (text::startsLocal(std::string_view(line).substr(indent))) {
      ++localLines;
    }
  }
  if (localLines >= passes::promoteLocalLimit) return units.open(std::move(lines));
  return lines;
}

}  // namespace

void renameLocals(text::LineDocument& document, const RenameLocalsOptions& options) {
  if (document.size() == 0) return;
  detail::LocalRenamer(document, options).run();
}

text::Lines renameLocals(text::Lines lines, const RenameLocalsOptions& options) {
  if (lines.empty()) return lines;
  if (options.units != nullptr && !options.units->empty()) lines = openUnitsRenamingReads(std::move(lines), options);
  text::LineDocument document(std::move(lines), options.prefix, options.units);
  detail::LocalRenamer(document, options, true).run();
  return document.take();
}

text::Lines renameLocals(text::Lines lines, std::string_view prefix, std::string_view scriptName,
                   const text::TextSet& reserved, bool nested,
                   std::span<const text::ClosureDebugHint> hints, bool anyDebugName) {
  RenameLocalsOptions options;
  options.prefix = prefix;
  options.scriptName = scriptName;
  options.reserved = &reserved;
  options.nested = nested;
  options.hints = hints;
  options.anyDebugName = anyDebugName;
  return renameLocals(std::move(lines), options);
}

}  // namespace mordwyn::decompiler::naming
