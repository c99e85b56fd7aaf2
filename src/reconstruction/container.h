// The Roblox binary place/model container (.rbxl / .rbxm): a 32-byte header
// followed by named chunks, each stored or compressed (LZ4 block or one
// Zstandard frame). The reader frames every chunk, decompresses only the
// chunks a caller selects, and reads the two chunk kinds a rebuild needs:
// INST (instance classes) and PROP (string and bytecode values). The writer
// produces string PROP bodies and stored chunks.
//
// Everything here works on the caller's bytes: chunk headers, raw chunks,
// stored bodies and string values are views, so the input must outlive every
// Chunk and value made from it. A decompressed body is owned by its Chunk
// (shared, so copying a Chunk is cheap and keeps its views valid) until the
// reader's caller lets it go.
//
// All numbers of the format are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"

struct ZSTD_DCtx_s;

namespace mordwyn::reconstruction {

using ByteView = std::span<const std::uint8_t>;
using ByteBuffer = std::vector<std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline constexpr std::size_t kFileHeaderSize = 32;
inline constexpr std::size_t kChunkHeaderSize = 16;
// The largest uncompressed length a compressed chunk may declare.
inline constexpr std::uint64_t kMaxUncompressedChunkSize = 536870912;
// The most bytes one read may decompress over all of its chunks together; the
// per-chunk ceiling alone lets a small file demand tens of GiB.
inline constexpr std::uint64_t kMaxTotalDecompressedBytes = 4ull << 30;
// Lengths inside the format are u32: no chunk body or value may reach 4 GiB.
inline constexpr std::uint64_t kMaxFormatLength = 0xFFFFFFFFull;

inline constexpr std::uint8_t kPropTypeString = 1;
inline constexpr std::uint8_t kPropTypeBytecode = 29;

// One chunk as read.
struct Chunk {
  // The name bytes without trailing NULs, bytes of 0x80 and above as U+FFFD.
  std::string name;
  // The 16 chunk-header bytes (view of the input).
  ByteView header;
  // The uncompressed payload when the chunk was selected, else empty: a view of
  // the input when stored, else of `decoded`.
  ByteView body;
  // Header and payload exactly as stored (view of the input); what a rebuild copies.
  ByteView raw;
  // Owner of a decompressed Body; null for stored or unselected chunks.
  std::shared_ptr<const ByteBuffer> decoded;
  // The body was decoded and checked, then let go: `body` is empty and
  // `decoded` null.
  bool released = false;

  // Lets the body go (views of it die with it).
  void release();
};

// Chooses by name which chunks are decoded; an empty selector decodes all.
using ChunkSelector = std::function<bool(std::string_view name)>;

// Told of each selected chunk as soon as its body is decoded and checked,
// with the chunk's index; false lets the body go at once, so that a reader
// that takes what it needs from each body never holds them all.
using ChunkKeeper = std::function<bool(std::size_t index, const Chunk& chunk)>;

// One class as read from an INST chunk.
struct InstanceGroup {
  std::string name;         // class name, invalid UTF-8 runs as one U+FFFD each
  std::int64_t count = 0;   // instance count
  bool isService = false;   // format byte is 1
};

using ClassMap = std::unordered_map<std::uint32_t, InstanceGroup>;

// The header of a PROP body.
struct PropHeader {
  std::uint32_t classID = 0;
  std::string name;           // property name, invalid UTF-8 runs as one U+FFFD each
  std::uint8_t type = 0;      // 1 string, 29 bytecode; others are never decoded
  std::size_t valuesOffset = 0;  // where the first value starts in the body
};

// The process-wide Zstandard decoder: whole buffers only, one decoding at a
// time (a second caller waits for the first).
class ZstdDecoder {
 public:
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;
  ~ZstdDecoder();

  // Decodes `payload` (one or more frames). Output beyond `limit` bytes fails
  // with "Decompressed zstd chunk exceeds expected size %d"; decoder errors
  // come in libzstd's words. A shorter output is returned as it is.
  Result<ByteBuffer> decodeAll(ByteView payload, std::uint64_t limit);

 private:
  friend Result<ZstdDecoder*> sharedZstdDecoder();
  explicit ZstdDecoder(ZSTD_DCtx_s* ctx) : ctx_(ctx) {}
  std::mutex mutex_;
  ZSTD_DCtx_s* ctx_;
};

// --- reading -----------------------------------------------------------------

// Checks size, signature and format version of the 32-byte file header.
Status validateHeader(ByteView data);

// Frames every chunk from offset 32 on and decodes the selected ones (all
// when `select` is empty). The last chunk must be "END". Decompressed bytes
// over all chunks are bounded by `maxTotalDecompressed`.
Result<std::vector<Chunk>> readChunksFiltered(
    ByteView data, const ChunkSelector& select = {},
    std::uint64_t maxTotalDecompressed = kMaxTotalDecompressedBytes);
// The same, keeping only the bodies `keep` asks for.
Result<std::vector<Chunk>> readChunksFiltered(
    ByteView data, const ChunkSelector& select, const ChunkKeeper& keep,
    std::uint64_t maxTotalDecompressed = kMaxTotalDecompressedBytes);

// Decompresses one compressed payload that declares `uncompressedLength`.
// The result may be shorter than declared; the caller checks the length.
Result<ByteBuffer> decompressChunk(ByteView payload, std::uint64_t uncompressedLength);

// The shared decoder, made once on first use; every call gives the same
// decoder, or the same creation error.
Result<ZstdDecoder*> sharedZstdDecoder();

// Bytes as text: every byte of 0x80 or above becomes U+FFFD, others are kept.
std::string decodeASCIIReplace(ByteView bytes);

// Bytes as valid UTF-8: every run of invalid bytes becomes one U+FFFD.
std::string toValidUTF8(ByteView bytes);

// The classes of every INST chunk by class id; a later chunk of the same id wins.
Result<ClassMap> readClasses(const std::vector<Chunk>& chunks);

// readClasses one INST body at a time, for readers that let each body go
// once it is read: the first malformed body's error is kept, and no later
// body is read.
class ClassCollector {
 public:
  // The class id `instBody` gave, or none once a body has failed.
  std::optional<std::uint32_t> add(ByteView instBody);
  // The classes so far.
  const ClassMap& classes() const { return classes_; }
  // readClasses' answer.
  Result<ClassMap> finish() &&;

 private:
  ClassMap classes_;
  std::optional<Error> error_;
};

// Reads class id, property name, type and the offset of the values.
Result<PropHeader> parsePropHeader(ByteView body);

// Reads `count` length-prefixed values from `offset`; they must end the body.
// The values are views into `body`.
Result<std::vector<ByteView>> readStringValues(ByteView body, std::size_t offset, std::int64_t count);

// --- writing -----------------------------------------------------------------

// A PROP body of type 1 holding `values`. Fails rather than write a length the
// format cannot hold (a value, or the whole body, of 4 GiB or more).
Result<ByteBuffer> buildStringProp(std::uint32_t classID, std::string_view name,
                                   std::span<const ByteView> values);

// The body length buildStringProp would give, or its error.
Result<std::size_t> stringPropBodySize(std::string_view name, std::span<const ByteView> values);

// Writes at `out` the stored chunk that encodeChunk("PROP", buildStringProp(
// classID, name, values), oldHeader) would give, without building the body
// first, and returns the end of what it wrote (16 + bodySize bytes).
// `bodySize` is stringPropBodySize's answer for the same values.
std::uint8_t* writeStringPropChunk(std::uint8_t* out, std::uint32_t classID, std::string_view name,
                                   std::span<const ByteView> values, std::size_t bodySize, ByteView oldHeader);

// A stored chunk: `name` padded to 4 bytes, compressed length 0, the body's
// length, the reserved word (bytes 12 to 15) of `oldHeader`, then the body.
Result<ByteBuffer> encodeChunk(std::string_view name, ByteView body, ByteView oldHeader);

}  // namespace mordwyn::reconstruction
