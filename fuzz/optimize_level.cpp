// Optimisation-level detection over arbitrary bytecode, in both opcode
// encodings: it never fails, answers -1 to 2, and leaves a program that
// still covers every function.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/deinline/optimize_level.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mordwyn::decompiler;
  auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(data, size));
  if (!parsed.ok()) return 0;
  for (const bool roblox : {false, true}) {
    bytecode::Bytecode bc = *parsed;
    const request::DecompileRequest request{.encoding = request::encodingOf(roblox)};
    bytecode::DecodedProgram program(bc, roblox);
    const deinline::OptimizeLevel got = deinline::detectLevelAndDeinline(bc, request, program);
    if (got < -1 || got > 2) std::abort();
    if (program.size() != bc.protos.size()) std::abort();
  }
  return 0;
}
