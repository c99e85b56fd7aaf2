/*
 * Encodes chunks whose body is stored as is, behind a 16-byte header: name, a zero, body length
 * and four bytes kept from the old header. String property bodies are sized first by
 * stringPropBodySize, which reports anything over the format's limits; the writers then fill
 * memory of exactly that size. They do no bounds checks of their own, so sizing and writing must
 * see the same name and values.
 */
#include <cstring>

#include "reconstruction/container.h"
#include "reconstruction/little_endian.h"

namespace mordwyn::reconstruction {

namespace {
// Names are joined by concatenation: they may hold any byte.
Error tooLong(std::string_view subject, std::uint64_t size) {
  return Error::generic(std::string(subject) + format(" of %llu bytes exceeds the format's 4 GiB limit",
                                                      static_cast<unsigned long long>(size)));
}

// Advances the caller's own pointer, unlike writeU32, which returns the new position. An empty
// view may hold a null pointer, which memcpy must not be given even for zero bytes.
void append(std::uint8_t*& out, const void* data, std::size_t n) {
  if (n != 0) std::memcpy(out, data, n);
  out += n;
}
}  // namespace

Result<std::size_t> stringPropBodySize(std::string_view name, std::span<const ByteView> values) {
  if (name.size() > kMaxFormatLength) return tooLong("Property name", name.size());
  // Nine fixed bytes: class ID (4), name length (4) and type byte (1). Each value adds a 4-byte
  // length, so a 6-byte name with values of 3 and 0 bytes gives 9 + 6 + 7 + 4 = 26.
  std::uint64_t size = 9 + static_cast<std::uint64_t>(name.size());
  for (const ByteView value : values) {
    if (value.size() > kMaxFormatLength) return tooLong("Property " + std::string(name) + " value", value.size());
    size += 4 + static_cast<std::uint64_t>(value.size());
  }
  // The body travels in a chunk whose length field is a u32 as well.
  if (size > kMaxFormatLength) return tooLong("Chunk PROP body", size);
  return static_cast<std::size_t>(size);
}

namespace {

std::uint8_t* writeU32(std::uint8_t* out, std::uint32_t v) {
  storeU32(out, v);
  return out + 4;
}

std::uint8_t* writeStringPropBody(std::uint8_t* out, std::uint32_t classID, std::string_view name,
                                  std::span<const ByteView> values) {
  out = writeU32(out, classID);
  out = writeU32(out, static_cast<std::uint32_t>(name.size()));
  append(out, name.data(), name.size());
  *out++ = kPropTypeString;
  for (const ByteView value : values) {
    out = writeU32(out, static_cast<std::uint32_t>(value.size()));
    append(out, value.data(), value.size());
  }
  return out;
}

}  // namespace

// Needs room for 16 + bodySize bytes at `out` and returns the position just past them, so chunks
// can be written back to back into one buffer. bodySize is the result of stringPropBodySize for
// the same name and values.
std::uint8_t* writeStringPropChunk(std::uint8_t* out, std::uint32_t classID, std::string_view name,
                                   std::span<const ByteView> values, std::size_t bodySize, ByteView oldHeader) {
  MORDWYN_CHECK(oldHeader.size() >= kChunkHeaderSize, "writeStringPropChunk: old chunk header shorter than 16 bytes");
  MORDWYN_CHECK(bodySize <= kMaxFormatLength, "writeStringPropChunk: body size beyond the format's limit");
  // Checked before a byte is written: the caller sized `out` by bodySize.
  std::uint64_t size = 9 + static_cast<std::uint64_t>(name.size());
  for (const ByteView value : values) size += 4 + static_cast<std::uint64_t>(value.size());
  MORDWYN_CHECK(size == bodySize, "writeStringPropChunk: body size mismatch");
  append(out, "PROP", 4);
  out = writeU32(out, 0);
  out = writeU32(out, static_cast<std::uint32_t>(bodySize));
  // Bytes 12 to 15 of the old header are carried over unchanged.
  append(out, oldHeader.data() + 12, 4);
  return writeStringPropBody(out, classID, name, values);
}

Result<ByteBuffer> buildStringProp(std::uint32_t classID, std::string_view name,
                                   std::span<const ByteView> values) {
  MORDWYN_ASSIGN_OR_RETURN(const std::size_t size, stringPropBodySize(name, values));
  ByteBuffer body(size);
  writeStringPropBody(body.data(), classID, name, values);
  return body;
}

Result<ByteBuffer> encodeChunk(std::string_view name, ByteView body, ByteView oldHeader) {
  if (name.size() > 4) return Error::generic("Invalid chunk name: " + std::string(name));
  if (body.size() > kMaxFormatLength) return tooLong("Chunk " + std::string(name) + " body", body.size());
  MORDWYN_CHECK(oldHeader.size() >= kChunkHeaderSize, "EncodeChunk: old chunk header shorter than 16 bytes");

  ByteBuffer chunk(kChunkHeaderSize + body.size());
  std::uint8_t* out = chunk.data();
  append(out, name.data(), name.size());  // the rest of the name stays NUL
  // Fixed offsets from here on: after a name shorter than four bytes, `out` stands before offset 4
  // and would misplace the fields.
  storeU32(chunk.data() + 4, 0);
  storeU32(chunk.data() + 8, static_cast<std::uint32_t>(body.size()));
  std::memcpy(chunk.data() + 12, oldHeader.data() + 12, 4);
  if (!body.empty()) std::memcpy(chunk.data() + kChunkHeaderSize, body.data(), body.size());
  return chunk;
}

}  // namespace mordwyn::reconstruction
