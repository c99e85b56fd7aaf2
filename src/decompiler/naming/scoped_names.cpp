#include "decompiler/naming/scoped_names.h"

#include <algorithm>
#include <utility>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/line_helpers_use.h"
#include "decompiler/naming/visible_declarations.h"
#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/shadowing_functions.h"
#include "decompiler/text/rebinding.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

bool hasWordBoundary(std::string_view line, std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t p = line.find(name); p != std::string_view::npos; p = line.find(name, p + 1)) {
    if ((p == 0 || !isIdentByteAt(line, p - 1)) && !isIdentByteAt(line, p + name.size())) return true;
  }
  return false;
}

namespace {

// Lines of a sorted, merged list of ranges, asked in ascending order.
class RangeCursor {
 public:
  explicit RangeCursor(std::vector<passes::ShadowRange> ranges) : ranges_(std::move(ranges)) {
    std::sort(ranges_.begin(), ranges_.end(), [](const passes::ShadowRange& a, const passes::ShadowRange& b) { return a.start < b.start; });
    std::vector<passes::ShadowRange> merged;
    for (const passes::ShadowRange& r : ranges_) {
      if (r.start >= r.end) continue;
      if (!merged.empty() && r.start <= merged.back().end) {
        merged.back().end = std::max(merged.back().end, r.end);
      } else {
        merged.push_back(r);
      }
    }
    ranges_ = std::move(merged);
  }
  bool covers(std::size_t line) {
    while (at_ < ranges_.size() && ranges_[at_].end <= line) ++at_;
    return at_ < ranges_.size() && ranges_[at_].start <= line;
  }

 private:
  std::vector<passes::ShadowRange> ranges_;
  std::size_t at_ = 0;
};

void setIfChanged(text::LineDocument& document, std::size_t li, std::string text) {
  if (text != document[li]) document.setLine(li, std::move(text));
}

}  // namespace

std::string allocScopedName(std::string_view base, RenameSession& session, std::size_t start, std::size_t end,
                            std::size_t indent) {
  const text::Lines& lines = session.lines();
  const std::string_view prefix = session.prefix();
  if (base.empty() || bytecode::isLuauKeyword(base) || !bytecode::isIdentString(base) || text::isGeneratedRegName(base, prefix)) return {};
  end = std::min(end, lines.size());
  start = std::min(start, lines.size());
  text::TextSet used;
  session.document().reservedWords().forEachStartingWith(lines, base, start, end,
                                                         [&](std::string_view word) { used.emplace(word); });

  if (!collectVisibleNames(session.document(), base, start, indent, used)) return {};
  if (used.size() > maxVisibleNamesPerLookup) return {};

  if (!used.contains(base)) return std::string(base);
  std::string separator;
  if (text::isGeneratedRegName(std::string(base) + "2", prefix)) separator = "_";
  // used is finite, so one of the first used.size() + 1 numbers is free.
  for (std::size_t n = 2; n < used.size() + 3; ++n) {
    std::string candidate = std::string(base) + separator + std::to_string(n);
    if (!used.contains(candidate) && !bytecode::isLuauKeyword(candidate) && !text::isGeneratedRegName(candidate, prefix))
      return candidate;
  }
  return {};
}

void replaceInScope(text::LineDocument& document, std::size_t from, std::size_t to, std::size_t baseIndent,
                    std::string_view old, std::string_view replacement) {
  const text::Lines& lines = document.lines();
  const std::string& prefix = document.prefix();
  const std::vector<std::size_t>* oldLines =
      text::isGeneratedRegName(old, prefix) || text::isValSnapshotReg(old, prefix) ? document.words().listOf(old) : nullptr;
  to = std::min(to, lines.size());
  if (old.empty() || from >= to) return;
  std::vector<passes::ShadowRange> shadows;
  // Lines renamed only from a byte on (ascending line order): a local's
  // value, a loop header's range.
  std::vector<std::pair<std::size_t, std::size_t>> partial;
  visitLines(oldLines, from, to, [&](std::size_t li) {
    if (!contains(lines[li], old)) return true;
    const text::Rebinding binding = text::readRebinding(document, li, old);
    // A local function of the name, at any depth, is in scope from its own
    // line on: its header (which may list the name as a parameter too), its
    // body and every later use are its own.
    if (binding.declares == text::Declares::localFunction) {
      shadows.push_back({binding.scopeBegin, binding.scopeEnd});
      return true;
    }
    // A deeper local and a loop variable keep their own uses; the local's
    // value and the loop's range, continuation lines included, read the outer name.
    if ((binding.declares == text::Declares::local && document.indent(li) > baseIndent) ||
        binding.declares == text::Declares::loopVariable) {
      shadows.push_back({binding.scopeBegin, binding.scopeEnd});
      partial.emplace_back(li, binding.outerFrom);
    }
    if (binding.parameter) shadows.push_back({li + 1, binding.parameterEnd});
    return true;
  });
  RangeCursor shadowed(std::move(shadows));
  std::size_t nextPartial = 0;
  visitLines(oldLines, from, to, [&](std::size_t li) {
    const std::string_view line = lines[li];
    while (nextPartial < partial.size() && partial[nextPartial].first < li) ++nextPartial;
    const bool whole = nextPartial == partial.size() || partial[nextPartial].first != li;
    if (!contains(line, old) || shadowed.covers(li)) return true;
    setIfChanged(document, li,
                 whole ? renameOutsideShadowingFunctions(line, old, replacement)
                       : renameOutsideShadowingFunctionsFrom(line, partial[nextPartial].second, old, replacement));
    return true;
  });
}

void renameRedeclaringValue(text::LineDocument& document, std::size_t i, std::size_t indent, std::string_view old,
                            std::string_view replacement) {
  if (i >= document.size() || old.empty()) return;
  // A closure in the value whose parameter is the old name reads that
  // parameter in its body, not the variable being renamed.
  const text::Rebinding binding = text::readRebinding(document, i, old);
  setIfChanged(document, i, renameOutsideShadowingFunctionsFrom(document[i], binding.outerFrom, old, replacement));
  replaceInScope(document, std::max(i + 1, binding.parameterEnd), binding.outerEnd, indent, old, replacement);
}

}  // namespace mordwyn::decompiler::naming
