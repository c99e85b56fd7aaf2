// Developer tool: lists every function of a Luau bytecode file and its
// decoded instructions, one line each, for developers and tests;
// `mordwyn-bcdump --help` gives the line formats.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "tool_cli.h"

namespace {

// kTool takes its option count from this array's size, so an added entry needs no count changed,
// but handle must accept its key.
const tool_option kOptions[] = {TOOL_OPTION_ROBLOX, TOOL_OPTION_OPCODE_ENCODING};

const tool kTool = {
    "mordwyn-bcdump",
    "FILE",
    1,
    1,
    "Lists every function of a Luau bytecode file and its decoded instructions, one line each:\n"
    "  function INDEX DEBUG-NAME-OR-- params=N upvalues=N stack=N vararg=0|1\n"
    "  PC NAME A B C D AUX",
    kOptions,
    sizeof kOptions / sizeof kOptions[0],
    "FILE may be '-' for standard input. A parse or decode failure's message goes to standard error.",
    "  0  the bytecode was listed\n"
    "  1  it could not be parsed or decoded, or FILE could not be read\n"
    "  2  the command line was wrong",
    "mordwyn-bcdump --opcode-encoding roblox script.luauc",
};

// The context is main's `roblox` int, so this cast is right only while main passes that variable's
// address. A result of 0 or more means the encoding option was dealt with and is handed on; a
// negative one means the key is unknown here, which becomes a usage error.
int handle(void* context, int key, const char* value) {
  const int encoding = tool_take_opcode_encoding(&kTool, key, value, static_cast<int*>(context));
  return encoding >= 0 ? encoding : TOOL_EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mordwyn::decompiler;
  int roblox = 0;
  int first = 0;
  // Any status of 0 or more ends the program with that exit code, 0 included; only a negative one
  // goes on to read the input.
  if (const int status = tool_parse_command_line(&kTool, argc, argv, handle, &roblox, &first); status >= 0)
    return status;
  unsigned char* data = nullptr;
  std::size_t length = 0;
  if (tool_read_input(&kTool, argv[first], &data, &length) != 0) return TOOL_EXIT_FAILURE;
  // Frees the buffer on each return below. `bytes` merely views it, so `owned` has to stay alive
  // while the view is in use.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(data, &std::free);
  const std::string_view bytes(reinterpret_cast<const char*>(data), length);

  auto parsed = bytecode::parseBytecode(bytes);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\n", parsed.error().message.c_str());
    return 1;
  }
  const bytecode::Bytecode& bc = *parsed;
  // Every function is decoded before any text is written, so a failure in the last one leaves
  // standard output empty. Entry i belongs to bc.protos[i], and the listing loop relies on that
  // pairing.
  std::vector<bytecode::DecodedInstructions> decoded;
  decoded.reserve(bc.protos.size());
  for (const bytecode::Proto& p : bc.protos) {
    auto d = bytecode::decodeInstructions(roblox != 0, p);
    if (!d.ok()) {
      std::fprintf(stderr, "%s\n", d.error().message.c_str());
      return 1;
    }
    decoded.push_back(std::move(d).value());
  }

  std::string out;
  // Holds one formatted piece at a time. The debug name has no fixed length, so it is appended to
  // `out` directly and only the four numbers of the header pass through here.
  char buf[160];
  for (size_t i = 0; i < bc.protos.size(); ++i) {
    const bytecode::Proto& p = bc.protos[i];
    out += "function " + std::to_string(i) + " " + (p.debugName.empty() ? std::string("-") : p.debugName);
    std::snprintf(buf, sizeof buf, " params=%d upvalues=%d stack=%d vararg=%d\n", p.parameters, p.upvalues,
                  p.stackSize, p.variadic ? 1 : 0);
    out += buf;
    // `order` gives the sequence of the lines, and each of its values is the key that finds the
    // instruction in `insts`.
    for (int pc : decoded[i].order) {
      const bytecode::Instruction& ins = decoded[i].insts.at(pc);
      // The name is printed by its length, so it needs no terminating null.
      std::snprintf(buf, sizeof buf, "%d %.*s %d %d %d %d %u\n", ins.pc, static_cast<int>(ins.name.size()),
                    ins.name.data(), ins.a, ins.b, ins.c, ins.d, static_cast<unsigned>(ins.aux));
      out += buf;
    }
  }
  return tool_write_all(&kTool, stdout, "standard output", out.data(), out.size());
}
