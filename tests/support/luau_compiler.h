// Compiling small Luau programs for tests with the Luau project's own
// compiler. The compiler lives outside the repository (../shared/tools/luau
// beside the project root, or the folder MORDWYN_LUAU_BIN names); tests skip
// when it is absent.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/test_data.h"

namespace mordwyn::testing {

// The folder holding luau-compile and luau, or nullopt when there is none.
inline std::optional<std::filesystem::path> luauToolsDir() {
  if (const char* env = std::getenv("MORDWYN_LUAU_BIN"); env != nullptr && *env != '\0') {
    if (std::filesystem::exists(std::filesystem::path(env) / "luau-compile")) return std::filesystem::path(env);
    return std::nullopt;
  }
  // tests/data -> project root -> its sibling shared/.
  const auto dir =
      std::filesystem::path(MORDWYN_TEST_DATA).parent_path().parent_path().parent_path() / "shared" / "tools" / "luau" / "bin";
  if (std::filesystem::exists(dir / "luau-compile")) return dir;
  return std::nullopt;
}

// The compiled bytecode of `source` with the given options (for example
// "-O2 -g2 -t1"), or nullopt with `error` set when compiling fails.
inline std::optional<std::string> compileLuau(const std::string& source, const std::string& options,
                                              std::string* error = nullptr) {
  const auto tools = luauToolsDir();
  if (!tools) {
    if (error) *error = "no Luau compiler";
    return std::nullopt;
  }
  const auto tmp = std::filesystem::temp_directory_path() /
                   ("mordwyn-luau-" + std::to_string(::getpid()) + "-" +
                    std::to_string(std::hash<std::string>{}(source + options)));
  std::filesystem::create_directories(tmp);
  const auto src = tmp / "input.luau";
  const auto out = tmp / "output.luauc";
  const auto err = tmp / "errors.txt";
  std::ofstream(src, std::ios::binary) << source;
  const std::string command = "'" + (*tools / "luau-compile").string() + "' --binary " + options + " '" +
                              src.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
  const int status = std::system(command.c_str());
  std::ostringstream bytes, messages;
  bytes << std::ifstream(out, std::ios::binary).rdbuf();
  messages << std::ifstream(err).rdbuf();
  std::filesystem::remove_all(tmp);
  // The compiler writes a bytecode error record instead of failing on a
  // syntax error; its first byte is 0.
  const std::string data = bytes.str();
  if (status != 0 || data.empty() || data[0] == '\0') {
    if (error) *error = "luau-compile failed: " + messages.str() + (data.size() > 1 ? data.substr(1) : "");
    return std::nullopt;
  }
  return data;
}

}  // namespace mordwyn::testing
