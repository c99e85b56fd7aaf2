// Developer tool: decompiles one Luau bytecode file and prints the source
// text, or the error, through the library's decompile entry.
//
//   mordwyn-decompile [--roblox] [--exact] [--types NAME] FILE
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "decompiler/emit/decompile_entry.h"

int main(int argc, char** argv) {
  bool roblox = false, exact = false;
  std::string types = "none";
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--roblox") == 0) {
      roblox = true;
    } else if (std::strcmp(argv[i], "--exact") == 0) {
      exact = true;
    } else if (std::strcmp(argv[i], "--types") == 0 && i + 1 < argc) {
      types = argv[++i];
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: mordwyn-decompile [--roblox] [--exact] [--types NAME] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 2;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto text = mordwyn::decompiler::DecompileWithOptions(bytes, roblox, "", types, exact, false);
  if (!text.ok()) {
    std::fprintf(stderr, "%s\n", text.error().message.c_str());
    return 1;
  }
  std::cout << *text;
  return 0;
}
