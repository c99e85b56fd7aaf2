// Typed register naming from its name indexes against the first form that
// read every line that may hold a name: the same text on random scripts of
// nested functions, loops, redeclarations, names that are already taken and
// comments, and on the long shapes of the benchmark.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompiler/naming/typed_reg_naming.h"
#include "decompiler/types/roblox_type_system.h"
#include "typed_reg_naming_reference.h"

namespace mordwyn::decompiler {
namespace {

// Writes indented scripts for both forms of the renaming to read. One random state runs through
// all calls, so a script depends on those made before it, and a failing round can be repeated only
// by running the earlier rounds too.
class scriptMaker {
 public:
  explicit scriptMaker(unsigned seed) : rng_(seed) {}

  // The count covers top-level statements only; nested blocks add lines of their own. The random
  // state is not reset here.
  Lines make(int statements) {
    lines_.clear();
    block(0, statements, 0);
    return lines_;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  // With only twelve registers, scripts of some length declare the same name again, at the same
  // level or in an inner block.
  std::string reg() { return "r" + std::to_string(pick(12)); }
  std::string value() {
    static const char* values[] = {"1",          "\"s\"",  "{}",        "Instance.new(\"Part\")", "x + 1",
                                   "#t",         "true",   "f()",       "game:GetService(\"Players\")",
                                   "Vector3.new(1, 2, 3)", "function() end"};
    std::string v = values[pick(11)];
    // One value in three starts with a register, as in "r3 + {}", so its type can depend on an
    // earlier declaration.
    if (pick(3) == 0) v = reg() + " + " + v;
    return v;
  }
  // Names already in the text that the allocation must step around.
  std::string taken() {
    // Most of these are a type prefix with a number, the form the allocation hands out; num_2
    // shares the stem without having that form.
    static const char* names[] = {"num0", "num1", "str0", "num_2", "tbl0", "part0", "func1", "bool0", "num3"};
    return names[pick(9)];
  }

  void block(int indent, int statements, int depth) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    for (int s = 0; s < statements; ++s) {
      // Cases 7 and above open a block and are drawn only below depth 3, which is what ends the
      // recursion.
      switch (pick(depth < 3 ? 10 : 7)) {
        case 0:
        case 1: lines_.push_back(pad + "local " + reg() + " = " + value()); break;
        case 2: lines_.push_back(pad + "local " + reg()); break;
        case 3: lines_.push_back(pad + reg() + " = " + value()); break;
        case 4: lines_.push_back(pad + "print(" + reg() + ", " + taken() + ")"); break;
        case 5: lines_.push_back(pick(2) == 0 ? pad + "-- " + taken() : ""); break;
        case 6: lines_.push_back(pad + "local " + taken() + " = " + value()); break;
        case 7: {
          // The three names are drawn independently, so a parameter may repeat the function's name
          // or the other parameter's. Only the first is annotated.
          lines_.push_back(pad + "local function " + reg() + "(" + reg() + ": number, " + reg() + ")");
          block(indent + 4, 1 + pick(5), depth + 1);
          lines_.push_back(pad + "end");
          break;
        }
        case 8: {
          lines_.push_back(pad + (pick(2) == 0 ? "for " + reg() + " = 1, 3 do" : "for " + reg() + ", " + reg() +
                                                                                      " in pairs(t) do"));
          block(indent + 4, 1 + pick(4), depth + 1);
          lines_.push_back(pad + "end");
          break;
        }
        default: {
          lines_.push_back(pad + "if " + reg() + " then");
          block(indent + 4, 1 + pick(4), depth + 1);
          lines_.push_back(pad + "end");
          break;
        }
      }
    }
  }

  std::mt19937 rng_;
  Lines lines_;
};

TEST(TypedRegNamingAgreement, RandomScripts) {
  const ExternalTypeDetector roblox = NewRobloxTypeDetector();
  scriptMaker maker(29);
  int renamed = 0;
  for (int round = 0; round < 3000; ++round) {
    // Every hundredth round has 400 top-level statements, the others 3 to 42. Those long rounds
    // are even, so they run with the detector.
    const Lines lines = maker.make(round % 100 == 0 ? 400 : 3 + round % 40);
    const ExternalTypeDetector* detector = round % 2 == 0 ? &roblox : nullptr;
    const Lines indexed = RenameTypedRegisters(lines, "r", detector);
    const Lines walked = reference::RenameTypedRegisters(lines, "r", detector);
    if (indexed != walked) {
      std::string diff;
      // The listing indexes both results by the input's length, so it relies on renaming keeping
      // the number of lines.
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (indexed[i] != walked[i]) diff += std::to_string(i) + ": " + indexed[i] + "  |  " + walked[i] + "\n";
      FAIL() << "round " << round << "\n" << diff;
    }
    if (indexed != lines) ++renamed;
  }
  // Two forms that rename nothing would also agree, so over a third of the 3000 scripts must
  // really change.
  EXPECT_GT(renamed, 1000);
}

TEST(TypedRegNamingAgreement, LongShapes) {
  const ExternalTypeDetector roblox = NewRobloxTypeDetector();
  Lines siblings, functions, nested;
  for (int k = 0; k < 600; ++k) {
    // Each of the 150 sibling names is declared four times at one level, so scopes end at
    // redeclarations. The second register printed is one declared by then: k = 10 prints r10 and
    // r5.
    const std::string r = "r" + std::to_string(k % 150);
    siblings.push_back("local " + r + " = " + (k % 2 == 0 ? "Instance.new(\"Part\")" : std::to_string(k)));
    siblings.push_back("print(" + r + ", r" + std::to_string(k / 2 % 150) + ")");
    functions.push_back("local function r" + std::to_string(3 * k + 1) + "(r1: number, r2: string)");
    functions.push_back("    local r3 = r1 + #r2");
    functions.push_back("    return r3 .. r2");
    functions.push_back("end");
    const std::string pad(static_cast<std::size_t>(4 * (k % 6)), ' ');
    // Names repeat every seven rounds and indents every six, so a register moves to another level
    // each time: r0 stands at indent 0 for k = 0 and at 4 for k = 7.
    nested.push_back(pad + "local r" + std::to_string(k % 7) + " = " + std::to_string(k));
    nested.push_back(pad + (k % 6 == 5 ? "print(r1)" : "do"));
  }
  // There are 500 ends for 500 "do" lines, since 100 of the 600 rounds print instead. Their
  // indents cycle from 0 to 20 and do not mirror the openings.
  for (int k = 0; k < 500; ++k) nested.push_back(std::string(static_cast<std::size_t>(4 * (k % 6)), ' ') + "end");
  for (const Lines* lines : {&siblings, &functions, &nested})
    EXPECT_EQ(RenameTypedRegisters(*lines, "r", &roblox), reference::RenameTypedRegisters(*lines, "r", &roblox));
}

}  // namespace
}  // namespace mordwyn::decompiler
