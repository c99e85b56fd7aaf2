#include "decompiler/naming/typed_name_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace mordwyn::decompiler::naming::typed_name_allocation {
namespace {

// Scripts of nested blocks whose names share a stem: locals, local
// functions, parameters, loops (headers over several lines among them),
// function literals, comments, gap markers and blank lines.
class ScriptMaker {
 public:
  explicit ScriptMaker(unsigned seed) : rng_(seed) {}

  text::Lines make() {
    lines_.clear();
    block(0, 0);
    return std::move(lines_);
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string name() {
    static const char* const stems[] = {"num", "num", "x", "numx", "r"};
    return std::string(stems[pick(5)]) + std::to_string(pick(4));
  }
  void add(int indent, const std::string& text) { lines_.push_back(std::string(static_cast<std::size_t>(indent), ' ') + text); }

  void block(int n, int depth) {
    for (int count = 1 + pick(4); count > 0; --count) {
      switch (pick(8)) {
        case 0: add(n + 4 * (pick(3) - 1 > 0 ? 1 : 0), "-- " + name()); break;
        case 1: add(n, std::string(text::lineGapSentinel)); break;
        case 2: lines_.emplace_back(); break;
        default: break;
      }
      switch (depth > 3 ? pick(4) : pick(11)) {
        case 0: add(n, "local " + name() + " = 1"); break;
        case 1: add(n, "local " + name() + ", " + name() + " = f()"); break;
        case 2: add(n, "print(" + name() + ")"); break;
        case 3: add(n, name() + " = " + name()); break;
        case 4:
          add(n, "local function " + name() + "(" + name() + ", " + name() + ")");
          body(n, depth, "end");
          break;
        case 5:
          add(n, "for " + name() + " = 1, 2 do");
          body(n, depth, "end");
          break;
        case 6:
          add(n, "for _, " + name() + " in pairs({");
          add(n + 4, name() + ",");
          if (pick(2) == 0) {
            add(n, "}, function(" + name() + ")");
            add(n + 4, "local " + name() + " = 1");
            add(n, "end) do");
          } else {
            add(n, "}) do");
          }
          body(n, depth, "end");
          break;
        case 7:
          add(n, "if " + name() + " then");
          block(n + 4, depth + 1);
          if (pick(2) == 0) {
            add(n, "else");
            block(n + 4, depth + 1);
          }
          add(n, "end");
          break;
        case 8:
          add(n, "local " + name() + " = function(" + name() + ")");
          body(n, depth, "end");
          break;
        case 9:
          add(n, "repeat");
          body(n, depth, "until " + name());
          break;
        default:
          add(n, "f(function(" + name() + ")");
          body(n, depth, "end)");
          break;
      }
    }
  }
  void body(int n, int depth, const std::string& close) {
    block(n + 4, depth + 1);
    add(n, close);
  }

  std::mt19937 rng_;
  text::Lines lines_;
};

std::string shown(const text::Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += std::to_string(i) + ": " + lines[i] + "\n";
  return out;
}

// The names beginning with the prefix that are visible at a declaration at
// `indent` on line `start`, read up through the enclosing blocks: the
// locals each block declares before the line, and each header's own names
// (its locals, parameters and loop variables; of a header over several
// lines the loop variables its first line names and the parameters on its
// last).
void addVisibleNames(const text::LineDocument& document, std::size_t start, std::ptrdiff_t indent,
                     std::string_view typePrefix, text::TextSet& into) {
  if (indent < 0) return;
  const text::LocalDeclarations& locals = document.locals();
  text::forEachEnclosingLevel(document, start, static_cast<std::size_t>(indent), [&](const text::EnclosingLevel& level) {
    locals.forEachStartingWith(typePrefix, level.indent, level.from(), level.before,
                               [&](std::string_view name) { into.emplace(name); });
    if (level.top()) return false;
    const std::string& last = document[level.headerLast];
    if (contains(last, "function")) addParamNames(last, typePrefix, into);
    if (level.header == level.headerLast) {
      addLocalNames(document, level.header, typePrefix, into);
      addLoopNames(document, level.header, true, typePrefix, into);
    } else if (document.headerLastLine(level.header) == level.headerLast) {
      addLoopNames(document, level.header, false, typePrefix, into);
    }
    return true;
  });
}

// The allocation read from the lines themselves for each declaration: the
// names visible above it, the words of its scope and its parameters are
// reserved; the first number under the prefix that is none of them.
std::string allocByFullReading(std::string_view typePrefix, const text::LineDocument& document, std::size_t start,
                               std::size_t end, std::ptrdiff_t indent, bool isParam) {
  const text::Lines& lines = document.lines();
  text::TextSet reserved;
  for (const auto& [word, listed] : document.allWords().all()) {
    if (!word.starts_with(typePrefix)) continue;
    for (auto at = std::lower_bound(listed.begin(), listed.end(), start); at != listed.end() && *at < end; ++at)
      passes::collectReservedInto(std::string_view(lines[*at]), "r", typePrefix, reserved);
  }
  if (isParam) addParamNames(lines[start], typePrefix, reserved);
  addVisibleNames(document, start, indent, typePrefix, reserved);
  for (std::size_t n = 0;; ++n) {
    std::string candidate = std::string(typePrefix) + std::to_string(n);
    if (!reserved.contains(candidate)) return candidate;
  }
}

// The sweep down the lines (the numbered names) and the reading of the
// lines above each declaration (the enclosing blocks' declarations, the
// words in its scope) give the same first free number, down the lines and
// (the sweep starting again from the top) back up them.
TEST(TypedNameAllocation, TheSweepAndTheFullReadingAgree) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    ScriptMaker maker(seed);
    std::mt19937 rng(seed);
    const text::LineDocument document(maker.make(), "r");
    NumberedNames names(document);
    std::vector<std::size_t> starts;
    for (std::size_t start = 0; start < document.size(); ++start) starts.push_back(start);
    if (seed % 10 == 0) starts.insert(starts.end(), starts.rbegin(), starts.rend());
    for (const std::size_t start : starts) {
      if (document.passedOver(start)) continue;
      const std::ptrdiff_t indent = static_cast<std::ptrdiff_t>(document.indent(start)) + (rng() % 3 == 0 ? 4 : 0);
      const std::size_t end = std::min(document.size(), start + 1 + rng() % 8);
      const bool isParam = rng() % 4 == 0;
      const std::string swept = allocTypedRegName("num", names, start, end, indent, isParam, "r");
      ASSERT_EQ(swept, allocByFullReading("num", document, start, end, indent, isParam))
          << "line " << start << " indent " << indent << " to " << end << "\n"
          << shown(document.lines());
    }
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming::typed_name_allocation
