// Flow analysis over arbitrary bytecode: whatever parses is decoded and has
// its flow facts (parameter types without a type system in the standard
// encoding, with the Roblox one in the Roblox encoding), summaries, return
// types and written upvalues computed for every function, in both opcode
// encodings.
// Every step either succeeds or fails with a decompile error; nothing may
// crash, hang or fault.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/flow/fact_cache.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/proto_summary.h"
#include "decompiler/inference/param_types.h"
#include "decompiler/inference/return_type.h"
#include "decompiler/types/roblox_type_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mordwyn::decompiler;
  auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(data, size));
  if (!parsed.ok()) return 0;
  const bytecode::Bytecode& bc = *parsed;
  static const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  // Bounded so that one input stays quick: hostile containers can hold many functions.
  const int limit = static_cast<int>(std::min<std::size_t>(bc.protos.size(), 64));
  for (const bool encoding : {false, true}) {
    const types::ExternalTypeDetector* detector = encoding ? &roblox : nullptr;
    const flow::FactSource source{bc, encoding, nullptr, inference::paramTypeResolverFor(detector)};
    flow::FactMap cache;
    flow::WrittenMap written;
    for (int i = 0; i < limit; ++i) {
      auto f = flow::getFacts(source, cache, i);
      if (!f.ok() && !f.error().isDecompile()) std::abort();
      if (f.ok()) (void)inference::inferProtoReturnType(**f, (*f)->summary, bc.protos[static_cast<std::size_t>(i)], detector);
      (void)flow::protoSummary(source, cache, i);
      auto w = flow::writtenUpvalues(source, cache, written, i);
      if (!w.ok() && !w.error().isDecompile()) std::abort();
    }
  }
  return 0;
}
