// Running the Luau compiler and VM from tests: found at ../shared/tools/luau/bin
// beside the project (or where MORDWYN_LUAU_BIN points); tests skip when absent.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mordwyn::testing {

inline std::filesystem::path luauBinDir() {
  if (const char* env = std::getenv("MORDWYN_LUAU_BIN"); env != nullptr && *env != '\0') return env;
  return std::filesystem::path(MORDWYN_TEST_DATA) / ".." / ".." / ".." / "shared" / "tools" / "luau" / "bin";
}

inline bool luauToolsPresent() {
  std::error_code ec;
  return std::filesystem::exists(luauBinDir() / "luau", ec) && std::filesystem::exists(luauBinDir() / "luau-compile", ec);
}

struct ToolRun {
  int status = -1;     // the exit status, -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs `tool` on a script written to a scratch file.
inline ToolRun runLuauTool(const std::string& tool, const std::string& args, const std::string& source,
                           const std::filesystem::path& scratch) {
  const std::filesystem::path script = scratch / "script.luau";
  const std::filesystem::path out = scratch / "output.txt";
  {
    std::ofstream file(script, std::ios::binary | std::ios::trunc);
    file << source;
  }
  const std::string command = "'" + (luauBinDir() / tool).string() + "' " + args + " '" + script.string() + "' > '" +
                              out.string() + "' 2>&1";
  const int raw = std::system(command.c_str());
  ToolRun run;
  run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(out, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace mordwyn::testing
