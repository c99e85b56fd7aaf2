// Builds small binary place/model files for tests: the file header, chunks
// stored or compressed (LZ4 block, Zstandard frame with or without a declared
// content size), and INST and PROP bodies. Nothing here checks the result;
// malformed files are made by passing malformed parts.
#pragma once

#include <lz4.h>
#include <zstd.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mordwyn::testing::rbx {

using Buffer = std::vector<std::uint8_t>;

// The property type codes the tests write.
constexpr std::uint8_t kString = 1;
constexpr std::uint8_t kBytecode = 29;

// The built bytes as the container reader takes them.
inline std::span<const std::uint8_t> view(const Buffer& b) { return {b.data(), b.size()}; }

inline Buffer bytesOf(std::string_view text) { return Buffer(text.begin(), text.end()); }

inline void putU32(Buffer& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putBytes(Buffer& out, const Buffer& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void putString(Buffer& out, std::string_view s) {
  putU32(out, static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// The 32-byte file header; `version` goes to offset 14.
inline Buffer fileHeader(std::uint16_t version = 0) {
  Buffer h = bytesOf("<roblox!");
  for (std::uint8_t b : {0x89, 0xFF, 0x0D, 0x0A, 0x1A, 0x0A}) h.push_back(b);
  h.push_back(static_cast<std::uint8_t>(version));
  h.push_back(static_cast<std::uint8_t>(version >> 8));
  // Bytes 16..31 are opaque to the reader; make them recognisable.
  for (std::uint8_t i = 0; i < 16; ++i) h.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return h;
}

inline Buffer lz4Block(const Buffer& body) {
  Buffer out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(body.size()))));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(body.data()), reinterpret_cast<char*>(out.data()),
                                     static_cast<int>(body.size()), static_cast<int>(out.size()));
  if (n <= 0) throw std::runtime_error("LZ4 compression failed");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// One Zstandard frame; with `declareSize` false the frame header leaves the
// content size out (as streaming encoders do).
inline Buffer zstdFrame(const Buffer& body, bool declareSize = true) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, declareSize ? 1 : 0);
  Buffer out(ZSTD_compressBound(body.size()));
  std::size_t n = 0;
  if (declareSize) {
    n = ZSTD_compress2(cctx, out.data(), out.size(), body.data(), body.size());
  } else {
    ZSTD_inBuffer in{body.data(), body.size(), 0};
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    const std::size_t r = ZSTD_compressStream2(cctx, &ob, &in, ZSTD_e_end);
    n = ZSTD_isError(r) ? r : (r == 0 ? ob.pos : static_cast<std::size_t>(-1));
  }
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(n)) throw std::runtime_error("Zstandard compression failed");
  out.resize(n);
  return out;
}

// A chunk with every header field given: `name` is cut or NUL-padded to 4 bytes.
inline Buffer rawChunk(std::string_view name, std::uint32_t compressedLength, std::uint32_t uncompressedLength,
                       const Buffer& payload, std::uint32_t reserved = 0) {
  Buffer c;
  for (std::size_t i = 0; i < 4; ++i) c.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  putU32(c, compressedLength);
  putU32(c, uncompressedLength);
  putU32(c, reserved);
  putBytes(c, payload);
  return c;
}

enum class Packing { Stored, LZ4, Zstd, ZstdNoSize };

inline Buffer chunk(std::string_view name, const Buffer& body, Packing packing = Packing::Stored,
                    std::uint32_t reserved = 0) {
  const auto u = static_cast<std::uint32_t>(body.size());
  switch (packing) {
    case Packing::Stored: return rawChunk(name, 0, u, body, reserved);
    case Packing::LZ4: {
      const Buffer p = lz4Block(body);
      return rawChunk(name, static_cast<std::uint32_t>(p.size()), u, p, reserved);
    }
    case Packing::Zstd:
    case Packing::ZstdNoSize: {
      const Buffer p = zstdFrame(body, packing == Packing::Zstd);
      return rawChunk(name, static_cast<std::uint32_t>(p.size()), u, p, reserved);
    }
  }
  throw std::logic_error("unknown packing");
}

inline Buffer endChunk(std::uint32_t reserved = 0) { return rawChunk("END", 0, 9, bytesOf("</roblox>"), reserved); }

// An INST body: class id, name, format byte (1 = service), count, then the
// interleaved referent array (ids 0..count-1) and, for services, one marker
// byte per instance.
inline Buffer instBody(std::uint32_t classID, std::string_view className, std::uint32_t count,
                       bool service = false) {
  Buffer b;
  putU32(b, classID);
  putString(b, className);
  b.push_back(service ? 1 : 0);
  putU32(b, count);
  // Referents as the format writes them: zigzag deltas, bytes interleaved
  // most significant first.
  std::vector<std::uint32_t> words(count, count > 0 ? 2u : 0u);
  if (count > 0) words[0] = 0;
  for (int shift = 24; shift >= 0; shift -= 8)
    for (std::uint32_t w : words) b.push_back(static_cast<std::uint8_t>(w >> shift));
  if (service)
    for (std::uint32_t i = 0; i < count; ++i) b.push_back(1);
  return b;
}

// A PROP body of length-prefixed values (type 1 strings, type 29 bytecode).
inline Buffer propBody(std::uint32_t classID, std::string_view property, std::uint8_t type,
                       const std::vector<std::string>& values) {
  Buffer b;
  putU32(b, classID);
  putString(b, property);
  b.push_back(type);
  for (const auto& v : values) putString(b, v);
  return b;
}

// A whole file: header, the given chunks, then END.
inline Buffer file(std::initializer_list<Buffer> chunks, bool withEnd = true) {
  Buffer f = fileHeader();
  for (const auto& c : chunks) putBytes(f, c);
  if (withEnd) putBytes(f, endChunk());
  return f;
}

}  // namespace mordwyn::testing::rbx
