// Helpers for the naming tests: lines from a block of text, and running a
// Luau script with the Luau command-line runner when it is available.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "decompiler/text/line_model.h"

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

// The Luau runner: $MORDWYN_LUAU_BIN/luau, else the shared tools folder
// beside the project.
inline std::optional<std::filesystem::path> luauRunner() {
  std::filesystem::path dir;
  if (const char* env = std::getenv("MORDWYN_LUAU_BIN"); env != nullptr && *env != '\0') {
    dir = env;
  } else {
    dir = std::filesystem::path(MORDWYN_TEST_DATA) / ".." / ".." / ".." / "shared" / "tools" / "luau" / "bin";
  }
  std::error_code ec;
  const std::filesystem::path runner = dir / "luau";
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
  const int fd = mkstemp(pattern);
  if (fd < 0) return {};
  close(fd);
  const std::filesystem::path script = std::string(pattern) + ".luau";
  std::filesystem::rename(pattern, script);
  {
    std::ofstream out(script, std::ios::binary);
    out << textOf(lines);
  }
  RunResult result;
  const std::string command = "'" + runner.string() + "' " + options + " '" + script.string() + "' 2>&1";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::remove(script);
  return result;
}

}  // namespace mordwyn::decompiler::naming_test
