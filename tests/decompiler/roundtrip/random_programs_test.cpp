/*
 * Generates random Luau programs and requires that rewriting them leaves their output unchanged.
 * The generator appends source lines while a stack of scopes records what each register holds at
 * that point, and statements pick their operands from that record so that the program can run. One
 * test renames locals and then eliminates temporaries; the other only renames, guided by hints
 * drawn from the program's lines. Both run the original first and take its output as the expected
 * one.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "decompiler/naming/rename_locals.h"
#include "decompiler/naming/script_renaming.h"
#include "decompiler/passes/temp_elimination.h"
#include "support/luau_tools.h"
#include "support/pass_text.h"

namespace mordwyn::decompiler::roundtrip {
namespace {

// Random programs in the decompiler's layout: register locals from a small
// pool (so they are reused and shadowed), reassigned with values that
// suggest names, copied into temporaries and snapshots, filled by multiple
// assignments, captured by closures and bound by loops. Every value printed
// is a number, so the output is the same on every run.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(unsigned seed) : rng_(seed) {}

  // The names cfg, t and two never enter scopes_, so no later statement reassigns them. The engine
  // is not reseeded, so each call continues the random sequence. The top block makes 6 to 15
  // draws, and a draw whose operand is missing writes nothing.
  text::Lines generate() {
    lines_ = {"local cfg = {speed = 3, size = 4, Name = 5, count = 6}", "local t = {}",
              "local function two(x)", "    return x + 1, x + 2", "end"};
    scopes_.clear();
    snapshots_ = 0;
    block(0, 6 + pick(10));
    return lines_;
  }

 private:
  // Decides how a register may be used: a Number is read in expressions, a Function is called. A
  // Table is never picked again, but recording it hides an outer number of the same name.
  enum class Kind { Number, Table, Function };

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string reg() { return "r" + std::to_string(pick(12)); }
  std::string pad(int depth) const { return std::string(4 * depth, ' '); }

  // Searches from the innermost scope outwards, as Luau resolves names: with r3 a number outside
  // and a table inside, the answer is Table.
  const Kind* kindOf(const std::string& name) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
      if (auto it = scope->find(name); it != scope->end()) return &it->second;
    return nullptr;
  }
  // A visible name of the kind, or "" when there is none.
  std::string visible(Kind kind) {
    std::vector<std::string> names;
    // Looking each name up again through kindOf leaves out an outer r3 hidden by an inner one of
    // another kind. If both are of the wanted kind, r3 is listed twice and is picked more often.
    for (const auto& scope : scopes_)
      for (const auto& [name, k] : scope)
        if (const Kind* seen = kindOf(name); seen != nullptr && *seen == kind) names.push_back(name);
    return names.empty() ? std::string() : names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
  }
  // The result may name any register that is a Number at the moment of the call, so it matters
  // whether a caller declares its own register before or after calling this.
  std::string number() {
    std::string v = visible(Kind::Number);
    switch (pick(6)) {
      case 0: return std::to_string(pick(9));
      case 1: return "-" + std::to_string(1 + pick(3));
      case 2: return std::string("cfg.") + (pick(2) == 0 ? "speed" : "size");
      case 3: return v.empty() ? "2" : v + " + 1";
      case 4: return v.empty() ? "3" : "-" + v;
      default: return v.empty() ? "cfg.count" : v;
    }
  }
  void declare(const std::string& name, Kind kind) { scopes_.back()[name] = kind; }

  void block(int depth, int count) {
    scopes_.emplace_back();
    const std::string p = pad(depth);
    for (int s = 0; s < count; ++s) {
      const std::string r = reg();
      const std::string v = visible(Kind::Number);
      // Cases 14 to 17 are open only at depths 0 and 1, which ends the recursion: a block at depth
      // 2 holds no further block.
      switch (pick(depth < 2 ? 18 : 14)) {
        case 0:
        case 1: {
          // Built before declare, since a Luau local is not visible in its own initialiser: local
          // r3 = r3 + 1 reads the earlier r3.
          const std::string value = number();
          lines_.push_back(p + "local " + r + " = " + value);
          declare(r, Kind::Number);
          break;
        }
        case 2:
          if (!v.empty()) lines_.push_back(p + v + " = " + number());
          break;
        case 3:
          if (!v.empty()) lines_.push_back(p + v + " = cfg." + (pick(2) == 0 ? "size" : "Name"));
          break;
        case 4: {
          // Drawn in two statements, because C++ does not fix which operand of + is evaluated
          // first and the draws must keep one order.
          const std::string a = number();
          const std::string b = number();
          lines_.push_back(p + "print(" + a + ", " + b + ")");
          break;
        }
        case 5:
          // With r equal to v, the new local would hide v with nil and two would fail on nil + 1.
          // Otherwise a v of 3 becomes 4 and r becomes 5.
          if (!v.empty() && scopes_.back().contains(v) && r != v) {
            lines_.push_back(p + "local " + r);
            lines_.push_back(p + v + ", " + r + " = two(" + v + ")");
            declare(r, Kind::Number);
          }
          break;
        case 6:
          if (!v.empty()) {
            const std::string snap = "r" + std::to_string(pick(12)) + "_" + std::to_string(snapshots_++);
            lines_.push_back(p + "local " + snap + " = " + v);
            lines_.push_back(p + "print(" + snap + " * 2, " + snap + ")");
          }
          break;
        case 7:
          lines_.push_back(p + "local " + r + " = {}");
          // Declared before number() is called, or a register that was a number until now could be
          // picked and the new table used in arithmetic.
          declare(r, Kind::Table);
          lines_.push_back(p + r + ".x = " + number());
          lines_.push_back(p + "t.items = " + r);
          lines_.push_back(p + "print(" + r + ".x)");
          break;
        case 8: {
          const std::string param = reg();
          const std::string body = number();
          lines_.push_back(p + "local " + r + " = function(" + param + ")");
          lines_.push_back(p + "    return " + param + " + " + (body == param ? "1" : body));
          lines_.push_back(p + "end");
          declare(r, Kind::Function);
          lines_.push_back(p + "print(" + r + "(2))");
          break;
        }
        case 9:
          // The argument suits every function made here: the closure of case 10 ignores it, and
          // the recursive ones end at 1 or just below.
          if (const std::string f = visible(Kind::Function); !f.empty()) lines_.push_back(p + "print(" + f + "(1))");
          break;
        case 10: {
          // A closure reads the register, which is then given a new value.
          if (v.empty() || r == v) break;
          lines_.push_back(p + "local " + r + " = function()");
          lines_.push_back(p + "    return " + v);
          lines_.push_back(p + "end");
          declare(r, Kind::Function);
          // The closure shares the variable v and holds no copy, so both printed values are
          // cfg.size, which is 4. With r equal to v this line would overwrite the function itself,
          // which is why that case is left out above.
          lines_.push_back(p + v + " = cfg.size");
          lines_.push_back(p + "print(" + r + "(), " + v + ")");
          break;
        }
        case 11: {
          // A recursive function value put into a register that held a number
          // (declared here, so no closure read it as a number).
          lines_.push_back(p + "local " + r + " = cfg.speed");
          lines_.push_back(p + "print(" + r + ")");
          // The parameter must not hide r, or the recursive call would try to call a number. r(4)
          // gives 4 * 3 * 2 * 1 = 24.
          const std::string param = r == "r1" ? "r2" : "r1";
          lines_.push_back(p + r + " = function(" + param + ")");
          lines_.push_back(p + "    if " + param + " <= 1 then");
          lines_.push_back(p + "        return 1");
          lines_.push_back(p + "    end");
          lines_.push_back(p + "    return " + param + " * " + r + "(" + param + " - 1)");
          lines_.push_back(p + "end");
          scopes_.back()[r] = Kind::Function;
          lines_.push_back(p + "print(" + r + "(4))");
          break;
        }
        case 12: {
          const std::string param = r == "r1" ? "r2" : "r1";
          lines_.push_back(p + "local function " + r + "(" + param + ")");
          lines_.push_back(p + "    if " + param + " < 1 then");
          lines_.push_back(p + "        return 0");
          lines_.push_back(p + "    end");
          lines_.push_back(p + "    return " + r + "(" + param + " - 1) + 1");
          lines_.push_back(p + "end");
          declare(r, Kind::Function);
          lines_.push_back(p + "print(" + r + "(3))");
          break;
        }
        case 13: {
          lines_.push_back(p + "repeat");
          // Stays open past the until line, because Luau lets that condition read the body's
          // locals. r holds a number and is never nil, so the body runs once.
          scopes_.emplace_back();
          lines_.push_back(p + "    local " + r + " = " + number());
          declare(r, Kind::Number);
          lines_.push_back(p + "    print(" + r + ")");
          lines_.push_back(p + "until " + r + " ~= nil");
          scopes_.pop_back();
          break;
        }
        case 14:
          lines_.push_back(p + "do");
          block(depth + 1, 1 + pick(5));
          lines_.push_back(p + "end");
          break;
        case 15: {
          lines_.push_back(p + "for " + r + " = 1, 2 do");
          scopes_.emplace_back();
          declare(r, Kind::Number);
          block(depth + 1, 1 + pick(5));
          scopes_.pop_back();
          lines_.push_back(p + "end");
          break;
        }
        case 17: {
          // A bare declaration later filled by a function.
          const std::string param = r == "r1" ? "r2" : "r1";
          lines_.push_back(p + "local " + r);
          // Recorded as a Function while it is still nil, so that number() in the next line cannot
          // pick it.
          declare(r, Kind::Function);
          lines_.push_back(p + "print(" + number() + ")");
          lines_.push_back(p + r + " = function(" + param + ")");
          lines_.push_back(p + "    return " + param + " * 3");
          lines_.push_back(p + "end");
          lines_.push_back(p + "print(" + r + "(2))");
          break;
        }
        case 16:
          // Whether or not the arm runs, the record stays right: its declarations end with it, and
          // outer registers are only given other numbers.
          lines_.push_back(p + "if " + number() + " > 2 then");
          block(depth + 1, 1 + pick(4));
          lines_.push_back(p + "end");
          break;
      }
    }
    scopes_.pop_back();
  }

  std::mt19937 rng_;
  text::Lines lines_;
  std::vector<std::map<std::string, Kind>> scopes_;
  int snapshots_ = 0;
};

TEST(TextPasses, RandomProgramsPrintTheSameAfterThePasses) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "the Luau tools are absent at " << testing::luauBinDir();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("mordwyn-random-passes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  ProgramGenerator generator(20261216);
  for (int program = 0; program < 50; ++program) {
    const text::Lines lines = generator.generate();
    const std::string original = testing::joinLines(lines);
    const testing::ToolRun want = testing::runLuauTool("luau", "", original, scratch);
    // A program that fails by itself would prove nothing, since its rewritten form could fail
    // alike.
    ASSERT_EQ(want.status, 0) << want.output << "\n" << original;
    const text::Lines renamed = naming::renameSemanticLocalsForScript(lines, "r", "Gen");
    for (bool lineInfo : {false, true}) {
      const std::string text = testing::joinLines(passes::eliminateTempVars(renamed, "r", lineInfo));
      const testing::ToolRun got = testing::runLuauTool("luau", "", text, scratch);
      ASSERT_EQ(got.output, want.output) << original << "\nbecame\n" << text;
    }
  }
  std::filesystem::remove_all(scratch);
}

// Hints as a function's emission would record them: one per function stored
// into a register, in line order, and some named values.
text::ClosureDebugHints hintsFor(const text::Lines& lines, std::mt19937& rng) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* functionNames[] = {"onHit", "update", "", "step"};
  // Few names serve many registers, so hints can clash, and end is a Luau keyword that cannot name
  // a local.
  const char* valueNames[] = {"count", "total", "speed", "end"};
  text::ClosureDebugHints hints;
  for (const std::string& line : lines) {
    std::string_view t = line;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    const bool isLocal = t.substr(0, 6) == "local ";
    // Tested before the search for an equals sign, which such a line lacks. local function r3(r1)
    // is recorded under r3, and the fixed function two gets a hint as well.
    if (t.substr(0, 15) == "local function ") {
      const std::string_view rest = t.substr(15);
      hints.push_back({std::string(rest.substr(0, rest.find('('))), functionNames[pick(4)], pick(4) == 0, true});
      continue;
    }
    const std::string_view body = isLocal ? t.substr(6) : t;
    const std::size_t eq = body.find(" = ");
    // Only plain registers pass: r1, r2 = two(r1) is stopped by the comma, r3.x = 1 by the dot and
    // a snapshot such as r4_0 by the underscore. Lines with return or repeat also begin with r but
    // hold no assignment.
    if (eq == std::string_view::npos || body.substr(0, 1) != "r" || body.substr(0, eq).find_first_of(",._") != std::string_view::npos)
      continue;
    const std::string reg(body.substr(0, eq));
    if (body.substr(eq + 3, 9) == "function(") {
      hints.push_back({reg, functionNames[pick(4)], pick(4) == 0, true});
    } else if (pick(2) == 0) {
      hints.push_back({reg, valueNames[pick(4)], false, false});
    }
  }
  return hints;
}

TEST(TextPasses, RandomProgramsPrintTheSameAfterNestedRenaming) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "the Luau tools are absent at " << testing::luauBinDir();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("mordwyn-random-nested-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  ProgramGenerator generator(7);
  // A second engine, so that drawing hints does not shift the programs the generator makes.
  std::mt19937 rng(8);
  for (int program = 0; program < 40; ++program) {
    const text::Lines lines = generator.generate();
    const std::string original = testing::joinLines(lines);
    const testing::ToolRun want = testing::runLuauTool("luau", "", original, scratch);
    ASSERT_EQ(want.status, 0) << want.output << "\n" << original;
    // Taken from the text before renaming, so the hints use the register names that renameLocals
    // is given.
    const text::ClosureDebugHints hints = hintsFor(lines, rng);
    const std::string text = testing::joinLines(naming::renameLocals(lines, "r", "", {"cfg"}, true, hints, true));
    const testing::ToolRun got = testing::runLuauTool("luau", "", text, scratch);
    ASSERT_EQ(got.output, want.output) << original << "\nbecame\n" << text;
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace mordwyn::decompiler::roundtrip
