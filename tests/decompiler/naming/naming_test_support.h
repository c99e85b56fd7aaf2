// Helpers for the naming tests: lines from a block of text, and running a
// Luau script with the Luau command-line runner when it is available.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/pass_text.h"
#include "decompiler/text/line_model.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler::naming::naming_test {

// One line per "\n" (a trailing newline adds no empty line), and back.
inline constexpr auto& linesOf = mordwyn::testing::splitLines;
inline constexpr auto& textOf = mordwyn::testing::joinLines;

// The Luau runner, when the Luau tools are there.
inline std::optional<std::filesystem::path> luauRunner() {
  std::error_code ec;
  const std::filesystem::path runner = mordwyn::testing::luauBinDir() / "luau";
  if (!std::filesystem::exists(runner, ec)) return std::nullopt;
  return runner;
}

struct RunResult {
  std::string output;
  int status = -1;
};

// Runs the lines as a script; stdout and stderr together. `options` go to
// the runner before the script (for example "-O2").
inline RunResult runLuau(const std::filesystem::path& runner, const text::Lines& lines, const std::string& options = "") {
  char pattern[] = "/tmp/mordwyn-naming-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::filesystem::path scratch = pattern;
  const mordwyn::testing::ToolRun run = mordwyn::testing::runLuauTool(runner.string(), options, textOf(lines), scratch);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return {run.output, run.status};
}

}  // namespace mordwyn::decompiler::naming::naming_test
