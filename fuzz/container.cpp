// The container reader over arbitrary bytes: framing and decompression of
// every chunk, then the INST and PROP readers on whatever decoded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
  // Stored bodies sit inside the input and decoded ones may have spare
  // capacity; exact-size copies let the address sanitizer see any read past
  // a body's end.
  std::vector<std::unique_ptr<std::uint8_t[]>> copies;
  for (Chunk& chunk : *chunks) {
    copies.emplace_back(new std::uint8_t[chunk.Body.size() + 1]);
    std::uint8_t* copy = copies.back().get() + 1;  // +1: never a zero-size allocation
    std::copy(chunk.Body.begin(), chunk.Body.end(), copy);
    chunk.Body = ByteView(copy, chunk.Body.size());
  }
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
