// The whole decompile entry over arbitrary bytes, in both opcode encodings
// and in normal and exact mode. Every input ends in text or an error; a
// crash, a sanitizer report, an internal fault or a time-out is a bug.
//
// Inputs are bounded to 64 KiB: malformed structure shows up in small
// scripts, and the large generated scripts (hundreds of KiB, seconds each
// under the sanitizers) are decompiled by the round-trip test and measured
// by the benchmarks instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decompiler/emit/decompile_entry.h"

constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mordwyn::decompiler;
  if (size > kMaxInput) return 0;
  const std::span<const std::uint8_t> bytes(data, size);
  // Each input decompiles afresh; the cache would only answer repeats.
  ClearCache();
  for (const bool roblox : {false, true})
    for (const bool exact : {false, true}) {
      auto text = DecompileWithOptions(bytes, roblox, "Fuzzed", exact ? "none" : "roblox", exact, true);
      if (!text.ok() && text.error().message.empty()) std::abort();
    }
  return 0;
}
