// The function state over real compiler output: names taken from debug
// information are usable, distinct and clear of every name the output
// needs, and every function's assembled frame compiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "decompiler/bytecode/emitter_globals.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/driver/emission_driver.h"
#include "decompiler/driver/function_finish.h"
#include "decompiler/function/function_state.h"
#include "decompiler/text/generated_names.h"
#include "support/luau_tools.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::function {
namespace {

// Each compiled sample is parsed, and every function but the main one is set up in the three
// emission modes. The names drawn from debug information are checked first, then the function is
// finished with an empty body and appended to one script per sample. That script is compiled at
// the end of the sample, so a bad header or frame shows up as a compile error.
TEST(FunctionFixtures, DebugNamesAreUsableAndFramesCompile) {
  const bool tools = testing::luauToolsPresent();
  const auto scratch = std::filesystem::temp_directory_path() / ("mordwyn-frames-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  int named = 0;
  for (const auto& path : testing::dataFiles("luau/bytecode", ".O2g2.luauc")) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = testing::readFile(path);
    auto bc = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(bc.ok()) << bc.error().message;
    Emitter e = newEmitter(*bc, request::OpcodeEncoding::standard);
    std::string script;
    for (int i = 0; i < static_cast<int>(bc->protos.size()); ++i) {
      // The main function has no "function(...)" header, so its text could not be assigned to a
      // local as the others are.
      if (i == bc->main) continue;
      std::vector<UpvalueBinding> bindings;
      // One binding per upvalue, with the index in the name to keep them distinct, such as r_up0
      // and r_up1 where the prefix is r.
      for (int u = 0; u < bc->protos[static_cast<std::size_t>(i)].upvalues; ++u)
        bindings.push_back({e.prefix() + "_up" + std::to_string(u), decompiler::function::UpvalueKind::box, std::nullopt});
      for (decompiler::expr::EmissionMode mode :
           {decompiler::expr::EmissionMode::normal, decompiler::expr::EmissionMode::table, decompiler::expr::EmissionMode::dispatch}) {
        auto f = newFunction(e, i, false, 0, bindings, mode, {});
        ASSERT_TRUE(f.ok()) << f.error().message;
        const Function& fn = **f;
        // A fresh set for each function and mode: two functions may use the same name, but two
        // registers of one function may not.
        std::set<std::string> seen;
        for (const auto& [reg, name] : fn.debugNames().sourceNames()) {
          const std::string where = "function " + std::to_string(i) + " r" + std::to_string(reg) + " " + name;
          // An underscore marks an unused variable and may stand for several registers, so it is
          // exempt from the checks and not counted.
          if (name == "_") continue;
          ++named;
          EXPECT_TRUE(bytecode::isIdentifier(name)) << where;
          EXPECT_FALSE(bytecode::isEmitterGlobal(name)) << where;
          EXPECT_FALSE(protoGlobals(e, i).contains(name)) << where;
          EXPECT_FALSE(text::hasGeneratedForm(name, e.prefix())) << where;
          EXPECT_TRUE(seen.insert(name).second) << where << " given twice";
        }
        auto text = driver::finishFunction(**f, driver::closedUnits(e), {}, {});
        ASSERT_TRUE(text.ok()) << text.error().message;
        // The mode is part of the local's name because each function appears three times in the
        // script.
        script += "local f" + std::to_string(i) + "_" + std::to_string(static_cast<int>(mode)) + " = ";
        for (const std::string& line : *text) script += line + "\n";
      }
    }
    // A sample that holds nothing but a main function leaves the script empty.
    if (!tools || script.empty()) continue;
    const testing::ToolRun run = testing::runLuauTool("luau-compile", "--null", script, scratch);
    EXPECT_EQ(run.status, 0) << run.output << "\n" << script;
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  // Guards against passing without having checked anything, for example when no sample is found or
  // none has debug names. A name counts once per mode.
  EXPECT_GT(named, 50);
  if (!tools) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: the frames were not compiled";
}

}  // namespace
}  // namespace mordwyn::decompiler::function
