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
  (void)validateHeader(bytes);
  auto chunks = readChunksFiltered(bytes, {}, kFuzzDecompressLimit);
  if (!chunks.ok()) return 0;
  // Stored bodies sit inside the input and decoded ones may have spare
  // capacity; exact-size copies let the address sanitizer see any read past
  // a body's end.
  std::vector<std::unique_ptr<std::uint8_t[]>> copies;
  for (Chunk& chunk : *chunks) {
    copies.emplace_back(new std::uint8_t[chunk.body.size() + 1]);
    std::uint8_t* copy = copies.back().get() + 1;  // +1: never a zero-size allocation
    std::copy(chunk.body.begin(), chunk.body.end(), copy);
    chunk.body = ByteView(copy, chunk.body.size());
  }
  auto classes = readClasses(*chunks);
  for (const Chunk& chunk : *chunks) {
    if (chunk.name != "PROP") continue;
    auto header = parsePropHeader(chunk.body);
    if (!header.ok()) continue;
    std::int64_t count = 0;
    if (classes.ok()) {
      auto it = classes->find(header->classID);
      if (it != classes->end()) count = it->second.count;
    }
    auto values = readStringValues(chunk.body, header->valuesOffset, count);
    if (!values.ok()) continue;
    auto rebuilt = buildStringProp(header->classID, header->name, *values);
    if (!rebuilt.ok()) continue;
    (void)encodeChunk(chunk.name, *rebuilt, chunk.header);
  }
  return 0;
}
