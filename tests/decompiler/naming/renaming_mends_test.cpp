// Scripts where a rename that looks local would change what the program
// does. Each is renamed by the whole pass, compared with the expected text,
// and, when the Luau runner is available, run before and after: the output
// must not change.
#include <gtest/gtest.h>

#include <string>

#include "decompiler/naming/semantic_names.h"
#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;
using naming_test::textOf;

// One script with both things checked about it: the text the pass must give back and what the
// script prints. Text alone could look right while a use is bound to another variable, so the
// output is kept beside it.
struct MendCase {
  const char* what;
  const char* before;
  // Null means the pass must hand the script back unchanged. The cases that use it are those where
  // a new local for the later assignment would cut it off from a loop condition or a closure
  // reading the old variable.
  const char* after;
  // Compared exactly, so it holds the tab that print puts between values and the newline after
  // each call, as in "3\t40\n" for print(3, 40).
  const char* output;
};

// The first two scripts carry a counter guard so that a wrong split ends with another number and
// does not hang. In the first, count reaches 3, r4 becomes 3 and the loop stops, printing 3. Were
// the inner assignment a new local, the condition would go on reading 0 until count is 101 and the
// break prints 101. In the two show cases a split would print 0, since the function holds the
// variable declared above it. The redeclaration cases rest on a Luau rule: a local is not yet in
// scope in its own value.
const MendCase mendCases[] = {
    {"an assignment inside a loop body is not promoted: the loop reads the outer variable",
     R"(local items = {1, 2, 3}
local r4 = 0
local count = 0
while r4 < 3 do
    count = count + 1
    if count > 100 then
        break
    end
    if count > 2 then
        r4 = #items
    end
end
print(count)
)",
     nullptr, "3\n"},
    {"an assignment inside a repeat body whose until reads the variable stays an assignment",
     R"(local items = {1, 2}
local r4 = 0
local count = 0
repeat
    count = count + 1
    if count > 1 then
        r4 = #items
    end
until r4 > 0 or count > 100
print(count)
)",
     nullptr, "2\n"},
    {"a named local function between declaration and assignment captures the variable",
     R"(local items = {1, 2, 3}
local r4 = 0
local function show()
    print(r4)
end
if #items > 0 then
    r4 = #items
    show()
end
)",
     nullptr, "3\n"},
    {"a function statement between declaration and assignment captures the variable",
     R"(local items = {1, 2, 3}
local M = {}
local r4 = 0
function M.show()
    print(r4)
end
if #items > 0 then
    r4 = #items
    M.show()
end
)",
     nullptr, "3\n"},
    {"a same-level redeclaration still reads the renamed variable in its value",
     R"(local items = {1, 2, 3}
local r5 = #items
print(r5)
local r5 = r5 * 2
print(r5)
)",
     R"(local items = {1, 2, 3}
local size = #items
print(size)
local r5 = size * 2
print(r5)
)",
     "3\n6\n"},
    {"a deeper redeclaration reads the outer variable in its value",
     R"(local items = {1, 2, 3}
local r5 = #items
if #items > 0 then
    local r5 = r5 + 1
    print(r5)
end
print(r5)
)",
     R"(local items = {1, 2, 3}
local size = #items
if #items > 0 then
    local r5 = size + 1
    print(r5)
end
print(size)
)",
     "4\n3\n"},
    {"a closure in a deeper redeclaration's value reads the outer variable",
     R"(local items = {1, 2, 3}
local r5 = #items
if #items > 0 then
    local r5 = (function()
        return r5 + 10
    end)()
    print(r5)
end
print(r5)
)",
     R"(local items = {1, 2, 3}
local size = #items
if #items > 0 then
    local r5 = (function()
        return size + 10
    end)()
    print(r5)
end
print(size)
)",
     "13\n3\n"},
    {"a closure in a deeper redeclaration's value keeps its own parameter of the old name",
     R"(local items = {1, 2, 3}
local function apply(f, x)
    return f(x)
end
local r5 = #items
if #items > 0 then
    local r5 = apply(function(r5)
        return r5 * 10
    end, r5)
    print(r5)
end
print(r5)
)",
     R"(local items = {1, 2, 3}
local function apply(f, x)
    return f(x)
end
local size = #items
if #items > 0 then
    local r5 = apply(function(r5)
        return r5 * 10
    end, size)
    print(r5)
end
print(size)
)",
     "30\n3\n"},
    {"so does one in a same-level redeclaration's value",
     R"(local items = {1, 2, 3}
local function apply(f, x)
    return f(x)
end
local r5 = #items
print(r5)
local r5 = apply(function(r5)
    return r5 * 10
end, r5)
print(r5)
)",
     R"(local items = {1, 2, 3}
local function apply(f, x)
    return f(x)
end
local size = #items
print(size)
local r5 = apply(function(r5)
    return r5 * 10
end, size)
print(r5)
)",
     "3\n30\n"},
    {"a function on one line keeps its own parameter of the old name, in a use and in a deeper redeclaration's value",
     R"(local items = {1, 2, 3}
local function apply(f, x)
    return f(x)
end
local r5 = #items
print(r5, apply(function(r5) return r5 * 10 end, 4))
if #items > 0 then
    local r5 = apply(function(r5) return r5 * 10 end, r5)
    print(r5)
end
print(r5)
)",
     R"(local items = {1, 2, 3}
local function apply(f, x)
    return f(x)
end
local size = #items
print(size, apply(function(r5) return r5 * 10 end, 4))
if #items > 0 then
    local r5 = apply(function(r5) return r5 * 10 end, size)
    print(r5)
end
print(size)
)",
     "3\t40\n30\n3\n"},
    {"so does one in a same-level redeclaration's value, whose line below reads the renamed variable",
     R"(local items = {1, 2, 3}
local function apply(f, x)
    return f(x)
end
local r5 = #items
print(r5)
local r5 = apply(function(r5) return r5 * 10 end,
    r5 + 1)
print(r5)
)",
     R"(local items = {1, 2, 3}
local function apply(f, x)
    return f(x)
end
local size = #items
print(size)
local r5 = apply(function(r5) return r5 * 10 end,
    size + 1)
print(r5)
)",
     "3\n40\n"},
    {"the parameter list renamed is that of the function whose body opens on the line",
     R"(local function apply(f, g)
    return f(1), g({Character = 5})
end
print(apply(function(r1) return r1 end, function(r1)
    return r1.Character
end))
)",
     R"(local function apply(f, g)
    return f(1), g({Character = 5})
end
print(apply(function(r1) return r1 end, function(player)
    return player.Character
end))
)",
     "1\t5\n"},
};

// Goes through the table twice over: the text check needs nothing but the pass, while the
// behaviour check needs the runner as well.
TEST(RenamingMends, RenamedTextAndBehaviour) {
  const auto runner = naming_test::luauRunner();
  for (const MendCase& c : mendCases) {
    SCOPED_TRACE(c.what);
    const text::Lines before = linesOf(c.before);
    // The pass picks the names itself, so the table also depends on its choices: a value of #items
    // gives size, and a parameter read through .Character gives player.
    const text::Lines after = withSemanticNames(before, "r");
    // The pointer is tested before a string is made from it, because a std::string must not be
    // built from null.
    EXPECT_EQ(textOf(after), c.after != nullptr ? std::string(c.after) : std::string(c.before));
    // Only the rest of this case is left out; the loop goes on so that the text of the later
    // scripts is still compared.
    if (!runner) continue;
    const auto ran = naming_test::runLuau(*runner, before);
    EXPECT_EQ(ran.status, 0) << ran.output;
    // Checks the table's own claim about the script before the renamed one is run. Without it, two
    // runs that are wrong in the same way would agree and pass.
    EXPECT_EQ(ran.output, c.output);
    const auto renamed = naming_test::runLuau(*runner, after);
    EXPECT_EQ(renamed.output, ran.output);
  }
  // GTEST_SKIP returns from the test, so it has to come after the loop; at the top it would drop
  // the text comparisons too.
  if (!runner) GTEST_SKIP() << "the Luau runner is not in ../shared/tools/luau/bin; texts were checked, behaviour was not";
}

}  // namespace
}  // namespace mordwyn::decompiler::naming
