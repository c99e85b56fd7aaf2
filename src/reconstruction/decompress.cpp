#include <lz4.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>

#include "reconstruction/container.h"

namespace mordwyn::reconstruction {

namespace {

constexpr std::array<std::uint8_t, 4> kZstdMagic = {0x28, 0xB5, 0x2F, 0xFD};

// An LZ4 block cannot expand by more than 255 to 1: every output byte beyond
// the literals needs match-length bytes worth 255 each. Buffers are never made
// larger than the payload could fill.
std::uint64_t lz4OutputBound(std::uint64_t payloadLength) { return payloadLength * 255 + 64; }

// A Zstandard block that yields output takes at least 4 input bytes and yields
// at most 128 KiB (an RLE block).
std::uint64_t zstdOutputBound(std::uint64_t payloadLength) {
  return payloadLength * 32768 + ZSTD_BLOCKSIZE_MAX;
}

Error lz4Error(int code) {
  return Error::generic(format("Invalid LZ4 block (decoder error %d)", code));
}

Error zstdExceeds(std::uint64_t limit) {
  return Error::generic(format("Decompressed zstd chunk exceeds expected size %llu",
                               static_cast<unsigned long long>(limit)));
}

Result<ByteBuffer> decodeLZ4(ByteView payload, std::size_t capacity) {
  if (payload.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return lz4Error(-1);
  ByteBuffer out(capacity);
  const int written =
      LZ4_decompress_safe(reinterpret_cast<const char*>(payload.data()), reinterpret_cast<char*>(out.data()),
                          static_cast<int>(payload.size()), static_cast<int>(capacity));
  if (written < 0) return lz4Error(written);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

ZstdDecoder::~ZstdDecoder() { ZSTD_freeDCtx(ctx_); }

Result<ByteBuffer> ZstdDecoder::decodeAll(ByteView payload, std::uint64_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The declared content size of a payload that is exactly one frame sizes the
  // buffer exactly; otherwise one byte past the limit shows an overrun. Either
  // way the buffer is never larger than the payload could fill, so a small
  // payload cannot make a large buffer.
  const std::uint64_t bound = zstdOutputBound(payload.size());
  const unsigned long long declared = ZSTD_getFrameContentSize(payload.data(), payload.size());
  const bool singleFrame = ZSTD_findFrameCompressedSize(payload.data(), payload.size()) == payload.size();
  const bool known = singleFrame && declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR;
  if (known && declared > limit) return zstdExceeds(limit);
  if (known && declared > bound) return Error::generic(ZSTD_getErrorString(ZSTD_error_corruption_detected));
  const std::uint64_t capacity = known ? declared : std::min(limit + 1, bound);
  ByteBuffer out(static_cast<std::size_t>(capacity));
  const std::size_t r = ZSTD_decompressDCtx(ctx_, out.data(), out.size(), payload.data(), payload.size());
  if (ZSTD_isError(r)) {
    if (ZSTD_getErrorCode(r) == ZSTD_error_dstSize_tooSmall && !known && capacity > limit)
      return zstdExceeds(limit);
    return Error::generic(ZSTD_getErrorName(r));
  }
  if (r > limit) return zstdExceeds(limit);
  out.resize(r);
  return out;
}

Result<ZstdDecoder*> sharedZstdDecoder() {
  static const Result<ZstdDecoder*> shared = []() -> Result<ZstdDecoder*> {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    if (ctx == nullptr) return Error::generic("Cannot create the Zstandard decoder: out of memory");
    // Lives for the whole process; never freed, so no exit-time ordering issues.
    return new ZstdDecoder(ctx);
  }();
  return shared;
}

Result<ByteBuffer> decompressChunk(ByteView payload, std::uint64_t uncompressedLength) {
  const std::uint64_t u = uncompressedLength;
  if (u > kMaxUncompressedChunkSize)
    return Error::generic(format("Invalid uncompressed chunk size: %llu", static_cast<unsigned long long>(u)));

  if (payload.size() >= kZstdMagic.size() && std::equal(kZstdMagic.begin(), kZstdMagic.end(), payload.begin())) {
    MORDWYN_ASSIGN_OR_RETURN(ZstdDecoder* decoder, sharedZstdDecoder());
    return decoder->decodeAll(payload, u);
  }

  if (u > 0) return decodeLZ4(payload, static_cast<std::size_t>(std::min(u, lz4OutputBound(payload.size()))));

  if (payload.empty()) return ByteBuffer{};
  // Declared empty: a block that decodes to anything is reported with its size.
  constexpr std::size_t kScratch = 64;
  MORDWYN_ASSIGN_OR_RETURN(ByteBuffer scratch, decodeLZ4(payload, kScratch));
  if (!scratch.empty())
    return Error::generic(format("Unexpected uncompressed size %zu (expected 0)", scratch.size()));
  return ByteBuffer{};
}

}  // namespace mordwyn::reconstruction
