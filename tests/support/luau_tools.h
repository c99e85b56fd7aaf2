// Running the Luau project's own compiler and VM from tests. They live
// outside the repository (../shared/tools/luau/bin beside the project root,
// or the folder MORDWYN_LUAU_BIN names); tests skip when they are absent.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_data.h"

namespace mordwyn::testing {

inline std::filesystem::path luauBinDir() {
  if (const char* env = std::getenv("MORDWYN_LUAU_BIN"); env != nullptr && *env != '\0') return env;
  // tests/data -> project root -> its sibling shared/.
  return dataPath("../../../shared/tools/luau/bin");
}

inline bool luauToolsPresent() {
  std::error_code ec;
  return std::filesystem::exists(luauBinDir() / "luau", ec) && std::filesystem::exists(luauBinDir() / "luau-compile", ec);
}

// The folder holding luau-compile, or nullopt when there is none.
inline std::optional<std::filesystem::path> luauToolsDir() {
  std::error_code ec;
  if (std::filesystem::exists(luauBinDir() / "luau-compile", ec)) return luauBinDir();
  return std::nullopt;
}

inline std::string readTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ToolRun {
  int status = -1;     // the exit status, -1 when the program did not exit normally
  std::string output;  // standard output, with standard error unless it went to a file of its own
};

// Each run of a Luau tool over a decompiled program is stopped after this
// many seconds: a decompiled loop that never ends fails its case instead of
// the whole run.
inline constexpr int kToolSeconds = 20;

// Runs `tool` (a name in the tools folder, or an absolute path) with `args`
// on the file `script`, its standard output going to `out` and its standard
// error to `errors` (to `out` as well when empty). A time limit above 0
// stops a tool that runs longer.
inline ToolRun runLuauToolOnFile(const std::string& tool, const std::string& args, const std::filesystem::path& script,
                                 const std::filesystem::path& out, const std::filesystem::path& errors = {},
                                 int timeLimitSeconds = 0) {
  std::vector<std::string> words = splitWords(args);
  words.push_back(script.string());
  const std::filesystem::path program = tool.starts_with("/") ? std::filesystem::path(tool) : luauBinDir() / tool;
  ToolRun run;
  run.status = runProgram(program, words, out, errors, timeLimitSeconds);
  run.output = readTextFile(out);
  return run;
}

// Runs `tool` on `source`, written to a file in the folder `scratch`.
inline ToolRun runLuauTool(const std::string& tool, const std::string& args, const std::string& source,
                           const std::filesystem::path& scratch) {
  const std::filesystem::path script = scratch / "script.luau";
  std::ofstream(script, std::ios::binary | std::ios::trunc) << source;
  return runLuauToolOnFile(tool, args, script, scratch / "output.txt");
}

// The compiled bytecode of `source` with the given options (for example
// "-O2 -g2 -t1"), or nullopt with `error` set when compiling fails.
inline std::optional<std::string> compileLuau(const std::string& source, const std::string& options,
                                              std::string* error = nullptr) {
  if (!luauToolsDir()) {
    if (error) *error = "no Luau compiler";
    return std::nullopt;
  }
  const auto tmp = std::filesystem::temp_directory_path() /
                   ("mordwyn-luau-" + std::to_string(::getpid()) + "-" +
                    std::to_string(std::hash<std::string>{}(source + options)));
  std::filesystem::create_directories(tmp);
  const auto src = tmp / "input.luau";
  std::ofstream(src, std::ios::binary) << source;
  const ToolRun run =
      runLuauToolOnFile("luau-compile", "--binary " + options, src, tmp / "output.luauc", tmp / "errors.txt");
  const std::string messages = readTextFile(tmp / "errors.txt");
  std::filesystem::remove_all(tmp);
  // The compiler writes a bytecode error record instead of failing on a
  // syntax error; its first byte is 0.
  const std::string& data = run.output;
  if (run.status != 0 || data.empty() || data[0] == '\0') {
    if (error) *error = "luau-compile failed: " + messages + (data.size() > 1 ? data.substr(1) : "");
    return std::nullopt;
  }
  return data;
}

}  // namespace mordwyn::testing
