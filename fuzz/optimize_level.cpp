// Optimisation-level detection over arbitrary bytecode, in both opcode
// encodings: it never fails, answers -1 to 2, and hands back the decoding of
// every function or of none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/deinline/optimize_level.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mordwyn::decompiler;
  auto parsed = ParseBytecode(std::span<const std::uint8_t>(data, size));
  if (!parsed.ok()) return 0;
  for (const bool roblox : {false, true}) {
    Bytecode bc = *parsed;
    const DecompileRequest request{.encoding = encodingOf(roblox)};
    const auto got = detectOptimizeLevelForDecompileWithDecoded(bc, request);
    if (got.level < -1 || got.level > 2) std::abort();
    if (got.decodedInsts.size() != got.decodedOrders.size()) std::abort();
    if (!got.decodedInsts.empty() && got.decodedInsts.size() != bc.Protos.size()) std::abort();
  }
  return 0;
}
