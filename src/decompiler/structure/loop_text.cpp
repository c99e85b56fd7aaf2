#include "decompiler/structure/loop_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "decompiler/structure/if_lines.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::structure {
namespace {

bool endsWithLines(const text::Lines& lines, std::size_t end, const text::Lines& tail) {
  if (tail.size() > end) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (lines[end - tail.size() + i] != tail[i]) return false;
  return true;
}

// The index of the first line before `from` (exclusive) that is no marker line.
std::optional<std::size_t> skipMarkersBack(const text::Lines& lines, std::size_t from) {
  while (from > 0) {
    --from;
    if (!text::isLineSentinel(lines[from])) return from;
  }
  return std::nullopt;
}

struct GuardElse {
  std::size_t thenLine = 0;
  std::size_t elseLine = 0;
};

// The if/else that ends the lines (whose last line is "end"), found from the
// back over the top-level lines only.
std::optional<GuardElse> findGuardElse(const text::Lines& lines) {
  std::optional<std::size_t> elseLine, thenLine;
  for (std::size_t i = lines.size() - 1; i-- > 0;) {
    const std::string& l = lines[i];
    if (l.empty() || l.front() == ' ' || l.front() == '\t' || text::isLineSentinel(l)) continue;
    if (l == "else") {
      if (elseLine) return std::nullopt;
      elseLine = i;
      continue;
    }
    if (l == "then" && elseLine && !thenLine) {
      thenLine = i;
      continue;
    }
    if (l == "elseif" || l.starts_with("elseif ")) return std::nullopt;
    if (l == "if" || l.starts_with("if ")) {
      if (l.ends_with(" then")) thenLine = i;
      if (!thenLine || !elseLine || *elseLine <= *thenLine) return std::nullopt;
      return GuardElse{*thenLine, *elseLine};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Whether the then part (lines (from, to)) ends in a jump: judged by the
// first line of its last statement, so that a return spread over several
// lines counts as a return. nullopt when it has not 1 to 3 real lines.
std::optional<bool> thenPartEndsInJump(const text::Lines& lines, std::size_t from, std::size_t to) {
  int real = 0;
  std::optional<std::size_t> lastStart, lastReal;
  for (std::size_t i = from + 1; i < to; ++i) {
    const std::string& l = lines[i];
    if (l.empty() || text::isLineSentinel(l)) continue;
    ++real;
    lastReal = i;
    const std::string_view body = std::string_view(l).starts_with("    ") ? std::string_view(l).substr(4) : l;
    if (text::statementStart(body)) lastStart = i;
  }
  if (real < 1 || real > 3) return std::nullopt;
  return isJumpStatement(lines[lastStart.value_or(*lastReal)]);
}

}  // namespace

std::optional<text::Lines> stripTrailingRepeatBreak(const text::Lines& lines, std::string_view cond) {
  const std::string c(cond);
  const text::Lines oneLine = splitAtNewlines("if " + c + " then break end");
  if (oneLine.size() < lines.size() && endsWithLines(lines, lines.size(), oneLine))
    return text::Lines(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(oneLine.size()));

  if (lines.size() < 3 || lines.back() != "end") return std::nullopt;
  const std::optional<std::size_t> brk = skipMarkersBack(lines, lines.size() - 1);
  if (!brk || *brk == 0 || lines[*brk] != "    break") return std::nullopt;
  const std::optional<std::size_t> head = skipMarkersBack(lines, *brk);
  if (!head) return std::nullopt;
  const text::Lines header = splitAtNewlines("if " + c + " then");
  const std::size_t headEnd = *head + 1;
  if (headEnd < header.size() + 1 || !endsWithLines(lines, headEnd, header)) return std::nullopt;
  return text::Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(headEnd - header.size()));
}

text::Lines unnestLoopGuardElse(text::Lines lines) {
  // Every round removes one top-level "else", so the rounds are bounded by
  // the line count.
  while (lines.size() >= 7 && lines.back() == "end") {
    const std::optional<GuardElse> g = findGuardElse(lines);
    if (!g) break;
    const std::optional<bool> jumps = thenPartEndsInJump(lines, g->thenLine, g->elseLine);
    if (!jumps) break;
    const std::size_t last = lines.size() - 1;
    if (last - g->elseLine - 1 < 5) break;
    bool indented = true;
    for (std::size_t i = g->elseLine + 1; i < last && indented; ++i) {
      const std::string& l = lines[i];
      indented = l.empty() || l.starts_with("    ") || text::isLineSentinel(l);
    }
    if (!indented) break;

    text::Lines out;
    out.reserve(lines.size() + 1);
    for (std::size_t i = 0; i < g->elseLine; ++i) out.push_back(std::move(lines[i]));
    if (!*jumps) out.emplace_back("    continue");
    out.emplace_back("end");
    for (std::size_t i = g->elseLine + 1; i < last; ++i) {
      std::string& l = lines[i];
      out.push_back(l.starts_with("    ") ? l.substr(4) : std::move(l));
    }
    lines = std::move(out);
  }
  return lines;
}

}  // namespace mordwyn::decompiler::structure
