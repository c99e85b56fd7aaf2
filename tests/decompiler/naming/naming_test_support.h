// Helpers for the naming tests: lines from a block of text, and running a
// Luau script with the Luau command-line runner when it is available.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "decompiler/text/line_model.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler::naming_test {

// One line per "\n"; a trailing newline adds no empty line.
inline Lines linesOf(std::string_view text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

inline std::string textOf(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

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
inline RunResult runLuau(const std::filesystem::path& runner, const Lines& lines, const std::string& options = "") {
  char pattern[] = "/tmp/mordwyn-naming-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::filesystem::path scratch = pattern;
  const mordwyn::testing::ToolRun run = mordwyn::testing::runLuauTool(runner.string(), options, textOf(lines), scratch);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return {run.output, run.status};
}

}  // namespace mordwyn::decompiler::naming_test
