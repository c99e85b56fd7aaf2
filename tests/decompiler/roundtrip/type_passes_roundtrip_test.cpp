// The fixture programs with their locals renamed to register names, then
// annotated and named by type as the last passes over a decompiled script
// do, with the Roblox type system and without one: each program must still
// compile and print exactly what it printed before, at every optimisation
// level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/smart_locals.h"
#include "decompiler/naming/typed_reg_naming.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/types/roblox_type_system.h"
#include "decompiler/naming/fixture_programs.h"
#include "decompiler/naming/naming_test_support.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::roundtrip {
namespace {

namespace fs = std::filesystem;

std::size_t countRegisterNames(const text::Lines& lines) {
  text::TextSet names;
  for (const std::string& line : lines)
    for (const std::string& t : text::tokens(line))
      if (text::isGeneratedRegName(t, "r")) names.insert(t);
  return names.size();
}

TEST(TypePassesRoundTrip, AnnotatedAndRenamedProgramsPrintTheSame) {
  const auto runner = naming::naming_test::luauRunner();
  if (!runner) GTEST_SKIP() << "the Luau runner is not in ../shared/tools/luau/bin";
  std::vector<fs::path> programs = mordwyn::testing::dataFiles("luau/programs", ".luau");
  ASSERT_FALSE(programs.empty());
  // Roblox-style code over stand-in globals, for what the type system adds.
  programs.push_back(fs::path(MORDWYN_TEST_DATA) / "naming" / "roblox_stubs.luau");

  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  std::size_t checked = 0, registersBefore = 0, registersAfter = 0, annotated = 0;
  for (const fs::path& path : programs) {
    SCOPED_TRACE(path.filename().string());
    const text::Lines original = naming::naming_test::readProgram(path);
    if (countRegisterNames(original) != 0) continue;  // the program uses register-like names itself
    const text::Lines registers = naming::naming_test::withRegisterNames(original, naming::naming_test::renamableLocals(original));
    const auto want = naming::naming_test::runLuau(*runner, original);
    if (naming::naming_test::runLuau(*runner, registers).output != want.output) continue;
    ++checked;
    registersBefore += countRegisterNames(registers);

    for (const types::ExternalTypeDetector* detector : {&roblox, static_cast<const types::ExternalTypeDetector*>(nullptr)}) {
      SCOPED_TRACE(detector != nullptr ? "roblox" : "none");
      const text::Lines typedLines = naming::annotateSmartLocals(registers, detector);
      if (detector == nullptr) {
        EXPECT_EQ(typedLines, registers);
      }
      for (std::size_t i = 0; i < typedLines.size(); ++i) annotated += typedLines[i] != registers[i];
      const text::Lines named = naming::renameTypedRegisters(typedLines, "r", detector);
      if (std::getenv("MORDWYN_SHOW_TYPED") != nullptr && path.filename() == "roblox_stubs.luau")
        std::printf("%s\n", naming::naming_test::textOf(named).c_str());
      if (detector == nullptr) registersAfter += countRegisterNames(named);
      for (const char* level : {"-O0", "-O1", "-O2"}) {
        const auto got = naming::naming_test::runLuau(*runner, named, level);
        EXPECT_EQ(got.output, want.output) << level << "\n" << naming::naming_test::textOf(named);
      }
    }
  }
  EXPECT_GT(checked, programs.size() / 2);
  EXPECT_GT(annotated, 0u);
  std::printf("[ figures  ] %zu programs, %zu register names, %zu left without a type system, %zu lines annotated\n",
              checked, registersBefore, registersAfter, annotated);
}

}  // namespace
}  // namespace mordwyn::decompiler::roundtrip
