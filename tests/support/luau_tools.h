// The Luau compiler and runner beside the project (../shared/tools/luau/bin
// from the project root), for tests that check emitted source. A fresh clone
// has no such folder: callers skip when luauToolsDir() is empty.
// MORDWYN_LUAU_BIN points at another build.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace mordwyn::testing {

inline std::filesystem::path luauToolsDir() {
  if (const char* env = std::getenv("MORDWYN_LUAU_BIN"); env != nullptr && *env != '\0') return env;
  const auto dir = std::filesystem::path(MORDWYN_TEST_DATA) / ".." / ".." / ".." / "shared" / "tools" / "luau" / "bin";
  std::error_code ec;
  if (std::filesystem::exists(dir / "luau-compile", ec)) return std::filesystem::weakly_canonical(dir, ec);
  return {};
}

struct ToolRun {
  int status = -1;      // the program's exit status
  std::string output;   // its standard output and error together
};

// Writes the source to a temporary file and runs one of the tools on it.
inline ToolRun runLuauTool(const std::string& tool, const std::string& args, const std::string& source) {
  static std::atomic<int> counter{0};
  const auto file = std::filesystem::temp_directory_path() /
                    ("mordwyn-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".luau");
  {
    std::ofstream out(file, std::ios::binary);
    out << source;
  }
  const std::string command = "'" + (luauToolsDir() / tool).string() + "' " + args + " '" + file.string() + "' 2>&1";
  ToolRun run;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return run;
}

// Compiles the source without writing bytecode; status 0 when it compiles.
inline ToolRun luauCompileCheck(const std::string& source) { return runLuauTool("luau-compile", "--null", source); }

// Runs the source as a script and gives what it printed.
inline ToolRun luauRun(const std::string& source) { return runLuauTool("luau", "", source); }

}  // namespace mordwyn::testing
