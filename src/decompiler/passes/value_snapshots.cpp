#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/enclosing_levels.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/temp_elimination.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {


// "local <snapshot> = <other name>": the only line a collapse starts at.
bool copiesIntoSnapshot(const text::LineDocument& document, std::size_t li, std::string_view prefix) {
  const text::Statement& s = document.statement(li);
  if (!s.isLocal() || !s.hasValue()) return false;
  const std::string_view target = document.soleName(li);
  const std::string_view value = document.valueText(li);
  return text::isValSnapshotReg(target, prefix) && bytecode::isIdentString(value) && value != target;
}

// Where the local a snapshot copies is declared.
struct Declaration {
  std::size_t line = 0;
  std::size_t level = 0;
  bool parameter = false;
};

class SnapshotCollapser {
 public:
  explicit SnapshotCollapser(text::LineDocument& document)
      : document_(document),
        lines_(document_.lines()),
        prefix_(document.prefix()),
        removed_(lines_.size(), false) {}

  void run() {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (!removed_[i]) tryCollapse(i);
    document_.removeLines(removed_);
  }

 private:
  bool skipped(std::size_t x) const { return removed_[x] || document_.blank(x); }

  // Whether some line before i could declare d at all; without one the walk
  // up would read every header up to the top for nothing (a global).
  bool anyDeclarationBefore(std::size_t i, std::string_view d) const {
    if (anyLocal(d, i)) return true;
    for (const std::size_t x : document_.allWords().linesOf(d, 0, i)) {
      if (skipped(x)) continue;
      const std::string_view t = document_.trimmed(x);
      if (t.find("function") != std::string_view::npos && text::stripParameters(t).params.contains(d)) return true;
    }
    return false;
  }

  // Whether a line before `before` declares d as a local or a local
  // function at any indent, removed lines passed over.
  bool anyLocal(std::string_view d, std::size_t before) const {
    const text::LocalDeclarations& locals = document_.locals();
    const auto it = locals.firstStartingWith(d);
    if (it == locals.end() || it->first != d) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const text::LocalDeclarations::Entry& e) { return e.line < before && !removed_[e.line]; });
  }

  // The last line in [from, before) declaring d as a local or a local
  // function at indent n, removed lines passed over.
  std::size_t lastLocal(std::string_view d, std::size_t n, std::size_t from, std::size_t before) const {
    const text::LocalDeclarations& locals = document_.locals();
    while (true) {
      const std::size_t x = locals.lastAt(d, n, from, before, true);
      if (x == none || !removed_[x]) return x;
      before = x;
    }
  }

  // The nearest declaration of d visible at line i (indent j), up to the
  // function the line stands in: nothing when d is a loop's variable there,
  // is declared outside that function or not at all.
  std::optional<Declaration> findDeclaration(std::size_t i, std::size_t j, std::string_view d) const {
    if (!anyDeclarationBefore(i, d)) return std::nullopt;
    std::optional<Declaration> found;
    text::forEachEnclosingLevel(document_, i, j, [&](const text::EnclosingLevel& level) {
      if (const std::size_t x = lastLocal(d, level.indent, level.from(), level.before); x != none) {
        found = Declaration{x, level.indent, false};
        return false;
      }
      if (level.top()) return false;
      const std::size_t last = level.headerLast;
      const std::size_t m = document_.indent(last);
      const std::string_view t = document_.trimmed(last);
      const text::StrippedLine stripped = text::stripParameters(t);
      if (!stripped.params.empty()) {
        if (stripped.params.contains(d)) {
          found = Declaration{last, m + 4, true};
          return false;
        }
        if (document_.functionHeader(last) || t.find("function(") != std::string_view::npos) return false;
      } else if (document_.functionHeader(last)) {
        return false;
      }
      // A loop whose header spans lines binds on its first line.
      if (document_.kind(last) == text::StatementKind::forHeader && lineDeclaresIdent(document_, last, d)) return false;
      if (level.header != last) {
        if (document_.kind(level.header) == text::StatementKind::forHeader &&
            lineDeclaresIdent(document_, level.header, d))
          return false;
      }
      for (const std::size_t x : {last, level.header}) {
        if (document_.declaresLocalOrFunction(x, d)) {
          found = Declaration{x, m, false};
          return false;
        }
      }
      return true;
    });
    return found;
  }

  // Whether d changes in (from, to); answers are kept per range since many
  // snapshots copy the same local.
  bool mutatedBetween(std::size_t from, std::size_t to, std::string_view d) {
    const auto key = std::make_tuple(from, to, std::string(d));
    if (auto hit = mutated_.find(key); hit != mutated_.end()) return hit->second;
    bool mutated = false;
    for (const std::size_t x : document_.allWords().linesOf(d, from + 1, to)) {
      if (skipped(x)) continue;
      mutated = text::changes(lines_[x], document_.statement(x), d);
      if (mutated) break;
    }
    mutated_.emplace(key, mutated);
    return mutated;
  }

  void tryCollapse(std::size_t i) {
    if (!copiesIntoSnapshot(document_, i, prefix_)) return;
    const std::string c(document_.soleName(i));
    const std::string d(document_.valueText(i));
    const std::size_t j = document_.indent(i);
    if (document_.statementEnd(i, j) != i + 1) return;

    const std::optional<Declaration> declaration = findDeclaration(i, j, d);
    if (!declaration) return;
    const std::size_t scopeEnd = document_.blockEnd(i, static_cast<std::ptrdiff_t>(j));
    std::size_t localEnd =
        declaration->parameter
            ? document_.blockEnd(declaration->line, static_cast<std::ptrdiff_t>(document_.indent(declaration->line)))
            : document_.blockEnd(declaration->line, static_cast<std::ptrdiff_t>(declaration->level));
    // A later declaration of d at the local's level ends it.
    localEnd = std::min(localEnd, firstLocal(d, declaration->level, i + 1, localEnd));
    if (mutatedBetween(declaration->line, localEnd, d)) return;

    std::size_t lastUse = 0;
    bool used = false;
    for (const std::size_t x : document_.allWords().linesOf(c, i + 1, scopeEnd)) {
      if (skipped(x) || lines_[x].find(c) == std::string::npos) continue;
      if (text::changes(lines_[x], document_.statement(x), c) || lineDeclaresIdent(document_, x, c)) return;
      if (identInText(lines_[x], c)) {
        lastUse = x;
        used = true;
      }
    }
    if (!used || lastUse >= localEnd) return;
    for (const std::size_t x : document_.allWords().linesOf(d, i + 1, lastUse + 1)) {
      if (skipped(x) || lines_[x].find(d) == std::string::npos) continue;
      if (lineDeclaresIdent(document_, x, d)) return;
    }
    // Rewriting a line lists it under d: the lines of c are read first.
    const std::span<const std::size_t> uses = document_.allWords().linesOf(c, i + 1, lastUse + 1);
    for (const std::size_t x : std::vector<std::size_t>(uses.begin(), uses.end())) {
      if (removed_[x] || !identInText(lines_[x], c)) continue;
      document_.setLine(x, replaceIdentInLine(lines_[x], c, d));
    }
    removed_[i] = true;
  }

  // The first line in [from, before) at indent n declaring d as a local or
  // a local function, removed lines passed over, or `before`.
  std::size_t firstLocal(std::string_view d, std::size_t n, std::size_t from, std::size_t before) const {
    const text::LocalDeclarations& locals = document_.locals();
    for (std::size_t x = locals.firstAt(d, n, from, before, true); x != none; x = locals.firstAt(d, n, x + 1, before, true))
      if (!removed_[x]) return x;
    return before;
  }

  static constexpr std::size_t none = text::LocalDeclarations::none;

  text::LineDocument& document_;
  const text::Lines& lines_;
  std::string_view prefix_;
  std::vector<bool> removed_;
  std::map<std::tuple<std::size_t, std::size_t, std::string>, bool> mutated_;
};

}  // namespace

void collapseImmutableValSnapshots(text::LineDocument& document) {
  // Most scripts hold no snapshot: they need no word index.
  const std::string_view prefix = document.prefix();
  if (document.size() < 2) return;
  bool any = false;
  for (std::size_t li = 0; li < document.size() && !any; ++li) any = copiesIntoSnapshot(document, li, prefix);
  if (!any) return;
  SnapshotCollapser(document).run();
}

}  // namespace mordwyn::decompiler::passes
