/*
 * Walks the chunk sequence after the file header, turning each chunk into views of the input and
 * decoding the bodies the caller selects. Lengths are checked against the bytes left before a view
 * is made, so a truncated chunk ends in an error instead of a read past the end. The first error
 * abandons the whole read. The file header is skipped unread, so checking it is left to
 * validateHeader.
 */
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

// The header and raw views stay, so a released chunk can still be copied out. The buffer is freed
// only when no other copy of the chunk shares it.
void Chunk::release() {
  body = {};
  decoded.reset();
  released = true;
}

Result<std::vector<Chunk>> readChunksFiltered(ByteView data, const ChunkSelector& select,
                                              std::uint64_t maxTotalDecompressed) {
  return readChunksFiltered(data, select, {}, maxTotalDecompressed);
}

Result<std::vector<Chunk>> readChunksFiltered(ByteView data, const ChunkSelector& select, const ChunkKeeper& keep,
                                              std::uint64_t maxTotalDecompressed) {
  std::vector<Chunk> chunks;
  std::uint64_t decompressedTotal = 0;
  std::size_t p = kFileHeaderSize;
  while (p < data.size()) {
    const std::size_t left = data.size() - p;
    if (left < kChunkHeaderSize) return Error::generic("Truncated RBXM/RBXL chunk header");
    const std::uint8_t* head = data.data() + p;
    Chunk chunk;
    chunk.name = chunkName(head);
    const std::uint64_t compressed = loadU32(head + 4);
    const std::uint64_t uncompressed = loadU32(head + 8);
    // A compressed length of 0 marks a stored chunk, whose payload is as long as the uncompressed
    // length.
    const std::uint64_t payloadLength = compressed != 0 ? compressed : uncompressed;
    if (payloadLength > left - kChunkHeaderSize)
      return Error::generic("Truncated " + chunk.name + " chunk");
    const std::size_t n = static_cast<std::size_t>(payloadLength);
    const ByteView payload = data.subspan(p + kChunkHeaderSize, n);
    chunk.header = data.subspan(p, kChunkHeaderSize);
    chunk.raw = data.subspan(p, kChunkHeaderSize + n);

    if (!select || select(chunk.name)) {
      if (compressed != 0) {
        // Checked on the declared length, before any buffer is made for it;
        // lengths over the per-chunk ceiling are decompressChunk's to report.
        if (uncompressed <= kMaxUncompressedChunkSize) {
          decompressedTotal += uncompressed;
          if (decompressedTotal > maxTotalDecompressed)
            return Error::generic(format("Decompressed chunks exceed %llu bytes in total",
                                         static_cast<unsigned long long>(maxTotalDecompressed)));
        }
        MORDWYN_ASSIGN_OR_RETURN(ByteBuffer decoded, decompressChunk(payload, uncompressed));
        auto owned = std::make_shared<const ByteBuffer>(std::move(decoded));
        // The view is taken after the buffer reached its final owner; moving the chunk later moves
        // only the pointer.
        chunk.body = ByteView(owned->data(), owned->size());
        chunk.decoded = std::move(owned);
      } else {
        chunk.body = payload;
      }
      if (chunk.body.size() != uncompressed)
        return Error::generic("Unexpected uncompressed size in " + chunk.name + " chunk");
      // Called before the push, so chunks.size() is this chunk's index.
      if (keep && !keep(chunks.size(), chunk)) chunk.release();
    }
    chunks.push_back(std::move(chunk));
    p += kChunkHeaderSize + n;
  }
  // An input with nothing after the header also ends here.
  if (chunks.empty() || chunks.back().name != "END") return Error::generic("Missing END chunk");
  return chunks;
}

}  // namespace mordwyn::reconstruction
