// Developer tool: decompiles one Luau bytecode file and prints the source
// text through the library's decompile entry; `mordwyn-decompile --help`
// lists its options.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "decompiler/driver/decompile_entry.h"
#include "tool_cli.h"

namespace {

// The keys run upwards from TOOL_KEY_FIRST_OWN. A new option needs a key here, an entry in
// kOptions and a case in handle, or it ends as a usage error.
enum { kExact = TOOL_KEY_FIRST_OWN, kTypes, kReasons };

const tool_option kOptions[] = {
    TOOL_OPTION_ROBLOX,
    TOOL_OPTION_OPCODE_ENCODING,
    {"types", kTypes, "NAME", "type system for annotations: none or roblox (default none)"},
    {"exact", kExact, nullptr, "lay the source out on the line numbers in the bytecode"},
    {"reasons", kReasons, nullptr, "tell on standard error why a function came out in the dispatch form"},
};

const tool kTool = {
    "mordwyn-decompile",
    "FILE",
    1,
    1,
    "Decompiles one Luau bytecode file and prints its source text on standard output.",
    kOptions,
    sizeof kOptions / sizeof kOptions[0],
    "FILE may be '-' for standard input. A failure's message goes to standard error; with\n"
    "--reasons, each function that could not be structured adds a line 'dispatch: REASON'.",
    "  0  the bytecode decompiled\n"
    "  1  it did not, or FILE could not be read\n"
    "  2  the command line was wrong",
    "luau-compile --binary -O2 script.luau > script.luauc && mordwyn-decompile --types roblox script.luauc",
};

// What handle collects for main; a field keeps its default when its option is not given. `roblox`
// is an int, not a bool, because tool_take_opcode_encoding is handed its address, as in the
// listing tool.
struct Settings {
  int roblox = 0;
  bool exact = false;
  bool reasons = false;
  std::string types = "none";
};

int handle(void* context, int key, const char* value) {
  auto& s = *static_cast<Settings*>(context);
  // The shared encoding option is tried first, and a result of 0 or more ends the call. Only a
  // negative result reaches the switch over this tool's own keys.
  if (const int encoding = tool_take_opcode_encoding(&kTool, key, value, &s.roblox); encoding >= 0) return encoding;
  switch (key) {
    case kTypes: s.types = value; break;
    case kExact: s.exact = true; break;
    case kReasons: s.reasons = true; break;
    default: return TOOL_EXIT_USAGE;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  int first = 0;
  if (const int status = tool_parse_command_line(&kTool, argc, argv, handle, &settings, &first); status >= 0)
    return status;

  unsigned char* data = nullptr;
  std::size_t length = 0;
  if (tool_read_input(&kTool, argv[first], &data, &length) != 0) return TOOL_EXIT_FAILURE;
  // Declared before the request and the text, so it is destroyed after them and the bytes they
  // were made from are still there until both are gone.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(data, &std::free);
  const std::span<const std::uint8_t> bytes(data, length);

  using namespace mordwyn::decompiler;
  auto request = request::makeDecompileRequest(
      bytes, {.encoding = request::encodingOf(settings.roblox != 0), .typeSystem = settings.types, .exact = settings.exact});
  if (!request.ok()) {
    std::fprintf(stderr, "%s\n", request.error().message.c_str());
    return TOOL_EXIT_FAILURE;
  }
  // Handed over only with --reasons; otherwise nothing fills it and the loop below has nothing to
  // print.
  driver::DispatchProbe probe;
  auto text = settings.reasons ? driver::decompileProbingDispatch(*request, probe)
                               : driver::decompileWithOptions(*request);
  // Comes before the check of `text`, so reasons gathered ahead of a failure are still shown. They
  // go to standard error, which keeps standard output pure source text.
  for (const std::string& reason : probe.reasons) std::fprintf(stderr, "dispatch: %s\n", reason.c_str());
  if (!text.ok()) {
    std::fprintf(stderr, "%s\n", text.error().message.c_str());
    return TOOL_EXIT_FAILURE;
  }
  return tool_write_all(&kTool, stdout, "standard output", text->data(), text->size());
}
