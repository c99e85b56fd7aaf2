// mordwyn-bcdump [--roblox] FILE: lists every function of a Luau bytecode
// file and its decoded instructions, one line each, for developers and tests.
//
//   function <index> <debug name or -> params=<n> upvalues=<n> stack=<n> vararg=<0|1>
//   <pc> <NAME> <A> <B> <C> <D> <AUX>
//
// A parse or decode failure prints the message and exits with status 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/parse_bytecode.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: mordwyn-bcdump [--roblox] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mordwyn::decompiler;
  bool roblox = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--roblox" && !roblox) {
      roblox = true;
    } else if (!path && !(arg.size() > 1 && arg[0] == '-')) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (!path) return usage();

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  auto parsed = bytecode::parseBytecode(std::string_view(bytes));
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\n", parsed.error().message.c_str());
    return 1;
  }
  const bytecode::Bytecode& bc = *parsed;
  std::vector<bytecode::DecodedInstructions> decoded;
  decoded.reserve(bc.protos.size());
  for (const bytecode::Proto& p : bc.protos) {
    auto d = bytecode::decodeInstructions(roblox, p);
    if (!d.ok()) {
      std::fprintf(stderr, "%s\n", d.error().message.c_str());
      return 1;
    }
    decoded.push_back(std::move(d).value());
  }

  std::string out;
  char buf[160];
  for (size_t i = 0; i < bc.protos.size(); ++i) {
    const bytecode::Proto& p = bc.protos[i];
    out += "function " + std::to_string(i) + " " + (p.debugName.empty() ? std::string("-") : p.debugName);
    std::snprintf(buf, sizeof buf, " params=%d upvalues=%d stack=%d vararg=%d\n", p.parameters, p.upvalues,
                  p.stackSize, p.variadic ? 1 : 0);
    out += buf;
    for (int pc : decoded[i].order) {
      const bytecode::Instruction& ins = decoded[i].insts.at(pc);
      std::snprintf(buf, sizeof buf, "%d %.*s %d %d %d %d %u\n", ins.pc, static_cast<int>(ins.name.size()),
                    ins.name.data(), ins.a, ins.b, ins.c, ins.d, static_cast<unsigned>(ins.aux));
      out += buf;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
