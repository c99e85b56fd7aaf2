#include "reconstruction/container.h"
#include "reconstruction/little_endian.h"

namespace mordwyn::reconstruction {

namespace {
// Names may hold any byte but NUL at the end, so messages are built by
// concatenation rather than "%s".
std::string chunkName(const std::uint8_t* p) {
  std::size_t n = 4;
  while (n > 0 && p[n - 1] == 0) --n;
  return decodeASCIIReplace(ByteView(p, n));
}
}  // namespace

Result<std::vector<Chunk>> readChunksFiltered(ByteView data, const ChunkSelector& select,
                                              std::uint64_t maxTotalDecompressed) {
  std::vector<Chunk> chunks;
  std::uint64_t decompressedTotal = 0;
  std::size_t p = kFileHeaderSize;
  while (p < data.size()) {
    const std::size_t left = data.size() - p;
    if (left < kChunkHeaderSize) return Error::generic("Truncated RBXM/RBXL chunk header");
    const std::uint8_t* head = data.data() + p;
    Chunk chunk;
    chunk.Name = chunkName(head);
    const std::uint64_t compressed = loadU32(head + 4);
    const std::uint64_t uncompressed = loadU32(head + 8);
    const std::uint64_t payloadLength = compressed != 0 ? compressed : uncompressed;
    if (payloadLength > left - kChunkHeaderSize)
      return Error::generic("Truncated " + chunk.Name + " chunk");
    const std::size_t n = static_cast<std::size_t>(payloadLength);
    const ByteView payload = data.subspan(p + kChunkHeaderSize, n);
    chunk.Header = data.subspan(p, kChunkHeaderSize);
    chunk.Raw = data.subspan(p, kChunkHeaderSize + n);

    if (!select || select(chunk.Name)) {
      if (compressed != 0) {
        // Checked on the declared length, before any buffer is made for it;
        // lengths over the per-chunk ceiling are DecompressChunk's to report.
        if (uncompressed <= kMaxUncompressedChunkSize) {
          decompressedTotal += uncompressed;
          if (decompressedTotal > maxTotalDecompressed)
            return Error::generic(format("Decompressed chunks exceed %llu bytes in total",
                                         static_cast<unsigned long long>(maxTotalDecompressed)));
        }
        MORDWYN_ASSIGN_OR_RETURN(ByteBuffer decoded, DecompressChunk(payload, uncompressed));
        auto owned = std::make_shared<const ByteBuffer>(std::move(decoded));
        chunk.Body = ByteView(owned->data(), owned->size());
        chunk.Decoded = std::move(owned);
      } else {
        chunk.Body = payload;
      }
      if (chunk.Body.size() != uncompressed)
        return Error::generic("Unexpected uncompressed size in " + chunk.Name + " chunk");
    }
    chunks.push_back(std::move(chunk));
    p += kChunkHeaderSize + n;
  }
  if (chunks.empty() || chunks.back().Name != "END") return Error::generic("Missing END chunk");
  return chunks;
}

}  // namespace mordwyn::reconstruction
