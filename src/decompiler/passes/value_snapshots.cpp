#include <algorithm>
#include <map>
#include <optional>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/passes/assignment_text.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/temp_elimination.h"
#include "decompiler/passes/word_index.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {


// "local <snapshot> = <other name>": the only line a collapse starts at.
bool copiesIntoSnapshot(std::string_view line, std::string_view prefix) {
  const std::optional<Assignment> assign = splitLocalAssignment(text::trimLineText(line));
  return assign && text::isValSnapshotReg(assign->target, prefix) && bytecode::isIdentString(assign->value) &&
         assign->value != assign->target;
}

bool isGapOrBlank(std::string_view line) {
  const std::string_view t = text::trimLineText(line);
  return t.empty() || t == text::lineGapSentinel;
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
        words_(lines_),
        prefix_(document.prefix()),
        removed_(lines_.size(), false) {}

  void run() {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (!removed_[i]) tryCollapse(i);
    document_.removeLines(removed_);
  }

 private:
  bool skipped(std::size_t x) const { return removed_[x] || isGapOrBlank(lines_[x]); }

  // Whether some line before i could declare d at all; without one the walk
  // back would read every line up to the top for nothing (a global).
  bool anyDeclarationBefore(std::size_t i, std::string_view d) const {
    for (const std::size_t x : words_.linesIn(d, 0, i)) {
      if (skipped(x)) continue;
      const std::string_view t = text::trimLineText(lines_[x]);
      if (text::localDeclaresName(t, d) || text::localFuncDeclaresName(t, d)) return true;
      if (t.find("function") != std::string_view::npos && text::stripParameters(t).params.contains(d)) return true;
    }
    return false;
  }

  std::optional<Declaration> findDeclaration(std::size_t i, std::size_t j, std::string_view d) const {
    if (!anyDeclarationBefore(i, d)) return std::nullopt;
    std::size_t f = j;
    for (std::size_t x = i; x-- > 0;) {
      if (skipped(x)) continue;
      const std::string_view line = lines_[x];
      const std::size_t m = text::indentOf(line);
      if (m > f) continue;
      const std::string_view t = text::trimLineText(line);
      if (m < f) {
        const text::StrippedLine stripped = text::stripParameters(t);
        if (!stripped.params.empty()) {
          if (stripped.params.contains(d)) return Declaration{x, m + 4, true};
          if (text::holdsFunctionHeader(t) || t.find("function(") != std::string_view::npos) return std::nullopt;
        } else if (text::holdsFunctionHeader(t)) {
          return std::nullopt;
        }
        if (t.starts_with("for ") && lineDeclaresIdent(line, t, d)) return std::nullopt;
        // A loop whose header spans lines binds on its first line.
        if (const std::size_t first = document_.headerFirstLine(x); first != x) {
          const std::string_view head = text::trimLineText(lines_[first]);
          if (head.starts_with("for ") && lineDeclaresIdent(lines_[first], head, d)) return std::nullopt;
        }
        f = m;
      }
      if (text::localDeclaresName(t, d) || text::localFuncDeclaresName(t, d)) return Declaration{x, f, false};
    }
    return std::nullopt;
  }

  // Whether d changes in (from, to); answers are kept per range since many
  // snapshots copy the same local.
  bool mutatedBetween(std::size_t from, std::size_t to, std::string_view d) {
    const auto key = std::make_tuple(from, to, std::string(d));
    if (auto hit = mutated_.find(key); hit != mutated_.end()) return hit->second;
    bool mutated = false;
    for (const std::size_t x : words_.linesIn(d, from + 1, to)) {
      if (skipped(x)) continue;
      mutated = isMutatedOnLine(text::trimLineText(lines_[x]), d);
      if (mutated) break;
    }
    mutated_.emplace(key, mutated);
    return mutated;
  }

  void tryCollapse(std::size_t i) {
    const std::string_view line = lines_[i];
    if (!copiesIntoSnapshot(line, prefix_)) return;
    const std::optional<Assignment> assign = splitLocalAssignment(text::trimLineText(line));
    const std::string c(assign->target);
    const std::string d(assign->value);
    const std::size_t j = text::indentOf(line);
    if (document_.statementEnd(i, j) != i + 1) return;

    const std::optional<Declaration> declaration = findDeclaration(i, j, d);
    if (!declaration) return;
    const std::size_t scopeEnd = document_.blockEnd(i, static_cast<std::ptrdiff_t>(j));
    std::size_t localEnd =
        declaration->parameter
            ? document_.blockEnd(declaration->line, static_cast<std::ptrdiff_t>(text::indentOf(lines_[declaration->line])))
            : document_.blockEnd(declaration->line, static_cast<std::ptrdiff_t>(declaration->level));
    for (const std::size_t x : words_.linesIn(d, i + 1, localEnd)) {
      if (removed_[x] || isGapOrBlank(lines_[x]) || text::indentOf(lines_[x]) != declaration->level) continue;
      const std::string_view tx = text::trimLineText(lines_[x]);
      if (text::localDeclaresName(tx, d) || text::localFuncDeclaresName(tx, d)) {
        localEnd = x;
        break;
      }
    }
    if (mutatedBetween(declaration->line, localEnd, d)) return;

    std::size_t lastUse = 0;
    bool used = false;
    for (const std::size_t x : words_.linesIn(c, i + 1, scopeEnd)) {
      if (skipped(x) || lines_[x].find(c) == std::string::npos) continue;
      const std::string_view tx = text::trimLineText(lines_[x]);
      if (isMutatedOnLine(tx, c) || lineDeclaresIdent(lines_[x], tx, c)) return;
      if (identInText(lines_[x], c)) {
        lastUse = x;
        used = true;
      }
    }
    if (!used || lastUse >= localEnd) return;
    for (const std::size_t x : words_.linesIn(d, i + 1, lastUse + 1)) {
      if (skipped(x) || lines_[x].find(d) == std::string::npos) continue;
      if (lineDeclaresIdent(lines_[x], text::trimLineText(lines_[x]), d)) return;
    }
    for (const std::size_t x : words_.linesIn(c, i + 1, lastUse + 1)) {
      if (removed_[x] || !identInText(lines_[x], c)) continue;
      document_.setLine(x, replaceIdentInLine(lines_[x], c, d));
      words_.add(d, x);
    }
    removed_[i] = true;
  }

  text::LineDocument& document_;
  const text::Lines& lines_;
  WordIndex words_;
  std::string_view prefix_;
  std::vector<bool> removed_;
  std::map<std::tuple<std::size_t, std::size_t, std::string>, bool> mutated_;
};

}  // namespace

void collapseImmutableValSnapshots(text::LineDocument& document) {
  // Most scripts hold no snapshot: they need no word index.
  const std::string_view prefix = document.prefix();
  const text::Lines& lines = document.lines();
  if (lines.size() < 2 || std::none_of(lines.begin(), lines.end(), [prefix](const std::string& line) {
        return copiesIntoSnapshot(line, prefix);
      }))
    return;
  SnapshotCollapser(document).run();
}

}  // namespace mordwyn::decompiler::passes
