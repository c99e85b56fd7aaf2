// Developer tool: decompiles one Luau bytecode file and prints the source
// text, or the error, through the library's decompile entry.
//
//   mordwyn-decompile [--roblox] [--exact] [--types NAME] [--reasons] FILE
//
// --reasons also prints to stderr why each function that could not be
// structured fell back to the dispatch form.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"

int main(int argc, char** argv) {
  bool roblox = false, exact = false, reasons = false;
  std::string types = "none";
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--roblox") == 0) {
      roblox = true;
    } else if (std::strcmp(argv[i], "--exact") == 0) {
      exact = true;
    } else if (std::strcmp(argv[i], "--reasons") == 0) {
      reasons = true;
    } else if (std::strcmp(argv[i], "--types") == 0 && i + 1 < argc) {
      types = argv[++i];
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: mordwyn-decompile [--roblox] [--exact] [--types NAME] [--reasons] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 2;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  using namespace mordwyn::decompiler;
  auto request = request::makeDecompileRequest(bytes, {.encoding = request::encodingOf(roblox), .typeSystem = types, .exact = exact});
  if (!request.ok()) {
    std::fprintf(stderr, "%s\n", request.error().message.c_str());
    return 1;
  }
  driver::DispatchProbe probe;
  auto text = reasons ? driver::decompileProbingDispatch(*request, probe) : driver::decompileWithOptions(*request);
  for (const std::string& reason : probe.reasons) std::fprintf(stderr, "dispatch: %s\n", reason.c_str());
  if (!text.ok()) {
    std::fprintf(stderr, "%s\n", text.error().message.c_str());
    return 1;
  }
  std::cout << *text;
  return 0;
}
