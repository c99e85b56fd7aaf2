// The level detected in programs compiled by the Luau compiler at every
// optimisation and debug level.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/deinline/optimize_level.h"
#include "support/luau_tools.h"
#include "support/test_data.h"
#include "detect_level.h"

namespace mordwyn::decompiler::deinline {
namespace {

namespace fs = std::filesystem;

struct LevelRow {
  const char* program;
  // Expected level per -O (rows) and -g (columns).
  std::array<std::array<int, 3>, 3> levels;
};

const LevelRow kRows[] = {
    // A function without upvalues and a global read: only -O0 writes NEWCLOSURE
    // and GETGLOBAL for them. At -O2 the copy inlined into main leaves no trace.
    {"o0_markers", {{{0, 0, 0}, {1, 1, 1}, {-1, -1, -1}}}},
    // A small local function called from a nested function: -O1 keeps the
    // call, -O2 inlines it, and the copy's lines lie before the caller's start.
    {"nested_direct_call", {{{0, 0, 0}, {1, 1, 1}, {-1, 2, 2}}}},
    // A small function inlined into its sibling.
    {"sibling_inlining", {{{0, 0, 0}, {1, 1, 1}, {-1, 2, 2}}}},
    // Straight-line main code gives no signal at any level.
    {"no_signal", {{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}}},
    // Closures capturing by reference a local another closure assigns: every
    // level writes the same closures, so none is proved.
    {"upvalue_accessors", {{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}}},
    // Closures capturing by value inside loops that leave no back jump look
    // like -O0 closures at -O1 and -O2; only -O0's global reads prove it.
    {"closure_in_traceless_loop", {{{0, 0, 0}, {-1, -1, -1}, {-1, -1, -1}}}},
    // A small function given to a local declared before it: -O2 keeps the
    // call as -O1 does.
    {"forward_declared_function", {{{0, 0, 0}, {-1, -1, -1}, {-1, -1, -1}}}},
};

TEST(CompiledLevels, LevelTable) {
  if (!mordwyn::testing::luauToolsDir()) GTEST_SKIP() << "the Luau compiler is not at ../shared/tools/luau/bin";
  const fs::path dir = fs::temp_directory_path() / ("mordwyn-levels-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& row : kRows) {
    const fs::path source = mordwyn::testing::dataPath(std::string("deinline/levels/") + row.program + ".luau");
    for (int o = 0; o < 3; ++o) {
      for (int g = 0; g < 3; ++g) {
        const std::string label = std::string(row.program) + " -O" + std::to_string(o) + " -g" + std::to_string(g);
        SCOPED_TRACE(label);
        const fs::path out = dir / (std::string(row.program) + ".O" + std::to_string(o) + "g" + std::to_string(g));
        const std::string options = "--binary -O" + std::to_string(o) + " -g" + std::to_string(g);
        const mordwyn::testing::ToolRun run =
            mordwyn::testing::runLuauToolOnFile("luau-compile", options, source, out, dir / "errors.txt");
        ASSERT_EQ(run.status, 0) << mordwyn::testing::readTextFile(dir / "errors.txt");
        const auto bytes = mordwyn::testing::readFile(out);
        auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(mordwyn::testing::detectLevel(*parsed).value,
                  row.levels[static_cast<std::size_t>(o)][static_cast<std::size_t>(g)]);
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline
