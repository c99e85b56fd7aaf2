// The container reader over arbitrary bytes: framing and decompression of
// every chunk, then the INST and PROP readers on whatever decoded.
#include <cstddef>
#include <cstdint>

#include "reconstruction/container.h"

namespace {
// Enough for every seed; keeps a hostile input from decoding gigabytes.
constexpr std::uint64_t kFuzzDecompressLimit = 64u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mordwyn::reconstruction;
  const ByteView bytes(data, size);
  (void)ValidateHeader(bytes);
  auto chunks = readChunksFiltered(bytes, {}, kFuzzDecompressLimit);
  if (!chunks.ok()) return 0;
  auto classes = ReadClasses(*chunks);
  for (const Chunk& chunk : *chunks) {
    if (chunk.Name != "PROP") continue;
    auto header = ParsePropHeader(chunk.Body);
    if (!header.ok()) continue;
    std::int64_t count = 0;
    if (classes.ok()) {
      auto it = classes->find(header->ClassID);
      if (it != classes->end()) count = it->second.Count;
    }
    auto values = ReadStringValues(chunk.Body, header->ValuesOffset, count);
    if (!values.ok()) continue;
    auto rebuilt = BuildStringProp(header->ClassID, header->Name, *values);
    if (!rebuilt.ok()) continue;
    (void)EncodeChunk(chunk.Name, *rebuilt, chunk.Header);
  }
  return 0;
}
