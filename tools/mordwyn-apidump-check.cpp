// Loads a gzip-compressed Roblox API description with the library's own
// reader and prints what it holds; fails when it does not load or holds no
// classes. The build runs it before it embeds the catalogue.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "decompiler/types/roblox_api_dump.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mordwyn-apidump-check FILE.gz\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto dump = mordwyn::decompiler::types::loadRobloxAPIDumpGzip(bytes);
  if (!dump.ok()) {
    std::fprintf(stderr, "%s: not a Roblox API description: %s\n", argv[1], dump.error().message.c_str());
    return 1;
  }
  std::size_t members = 0;
  for (const auto& entry : dump->classes) members += entry.second.allMembers.size();
  if (dump->classes.empty()) {
    std::fprintf(stderr, "%s: not a Roblox API description: no class lines\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu classes, %zu enums, %zu scriptable members\n", argv[1], dump->classes.size(),
              dump->enums.size(), members);
  return 0;
}
