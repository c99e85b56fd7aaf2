// What a host needs to make and inspect small binary model files without
// the library: stored chunks, INST and PROP bodies, and a chunk lister.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "mordwyn/mordwyn.h"

namespace host {

using Bytes = std::vector<unsigned char>;

// The low byte goes first whatever the host's byte order, so 258 becomes 02 01 00 00.
inline void putU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Throws when fewer than four bytes remain at `at`. The top byte is cast before its shift because
// 0x80 or more shifted by 24 does not fit a signed int.
inline std::uint32_t getU32(const Bytes& in, std::size_t at) {
  if (at + 4 > in.size()) throw std::runtime_error("truncated u32");
  return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}
inline void putString(Bytes& out, const std::string& s) {
  putU32(out, static_cast<std::uint32_t>(s.size()));
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());  // copied whole, not byte by byte
  out.insert(out.end(), bytes, bytes + s.size());
}

// The header is 16 bytes: the name cut or zero-padded to four, a compressed length, the body
// length and the reserved word. A compressed length of 0 marks the body as stored, and listChunks
// goes by that.
inline Bytes stored(const std::string& name, const Bytes& body, std::uint32_t reserved = 0) {
  Bytes c(name.begin(), name.end());
  c.resize(4, 0);
  putU32(c, 0);
  putU32(c, static_cast<std::uint32_t>(body.size()));
  putU32(c, reserved);
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

inline Bytes inst(std::uint32_t classID, const std::string& className, std::uint32_t count, bool service = false) {
  Bytes b;
  putU32(b, classID);
  putString(b, className);
  b.push_back(service ? 1 : 0);
  putU32(b, count);
  for (std::uint32_t i = 0; i < 4 * count; ++i) b.push_back(0);  // referents: not read
  return stored("INST", b);
}

// Each value gets its own length prefix, so only string-like types fit. No count is written; the
// caller gives one value per instance of the class.
inline Bytes prop(std::uint32_t classID, const std::string& name, unsigned char type,
                  const std::vector<std::string>& values) {
  Bytes b;
  putU32(b, classID);
  putString(b, name);
  b.push_back(type);
  for (const auto& v : values) putString(b, v);
  return stored("PROP", b);
}

inline Bytes model(const std::vector<Bytes>& chunks) {
  const char signature[] = "<roblox!\x89\xff\r\n\x1a\n";
  // The literal's closing NUL is a fifteenth character, so the count of 14 keeps it out. The rest
  // of the 32-byte header stays zero.
  Bytes f(signature, signature + 14);
  f.resize(32, 0);
  for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
  const Bytes end = stored("END", Bytes{'<', '/', 'r', 'o', 'b', 'l', 'o', 'x', '>'});
  f.insert(f.end(), end.begin(), end.end());
  return f;
}

// A model of one Script named Main whose Bytecode property holds bytes
// that do not decode: decompiling falls back, and without decompiling the
// bytes become its Source.
inline Bytes oneScriptModel() {
  return model({
      inst(0, "Script", 1),
      prop(0, "Name", 1, {"Main"}),
      prop(0, "Bytecode", 29, {"bytes"}),
  });
}

struct HostChunk {
  std::string name;
  // False for a compressed chunk, whose body is then left empty.
  bool storedBody;
  Bytes body;  // only for stored chunks
};

inline std::vector<HostChunk> listChunks(const Bytes& file) {
  std::vector<HostChunk> out;
  for (std::size_t p = 32; p < file.size();) {
    std::string name(file.begin() + p, file.begin() + p + 4);
    // Drops the padding: in "END" plus one NUL the last other character is at 2, so erasing starts
    // at 3. For four NULs, npos + 1 wraps to 0 and the name becomes empty.
    name.erase(name.find_last_not_of('\0') + 1);
    const std::uint32_t c = getU32(file, p + 4), u = getU32(file, p + 8);
    // A stored 9-byte body has c = 0 and u = 9, so p moves on by 25.
    const std::size_t n = c ? c : u;
    if (p + 16 + n > file.size()) throw std::runtime_error("truncated chunk");
    out.push_back({name, c == 0, c == 0 ? Bytes(file.begin() + p + 16, file.begin() + p + 16 + n) : Bytes{}});
    p += 16 + n;
  }
  return out;
}

// The values of a stored string/bytecode PROP body: (class id, name, type, values).
struct HostProp {
  std::uint32_t classID;
  std::string name;
  int type;
  std::vector<std::string> values;
};

// Reverses the layout prop writes. For the name "Name", n is 4, so the type is at 12 and the
// values start at 13.
inline HostProp readProp(const Bytes& body) {
  HostProp p;
  p.classID = getU32(body, 0);
  const std::uint32_t n = getU32(body, 4);
  p.name.assign(body.begin() + 8, body.begin() + 8 + n);
  p.type = body.at(8 + n);
  for (std::size_t at = 9 + n; at < body.size();) {
    const std::uint32_t len = getU32(body, at);
    p.values.emplace_back(body.begin() + at + 4, body.begin() + at + 4 + len);
    at += 4 + len;
  }
  return p;
}

// One call of a buffer export with every output captured and released.
struct Call {
  int status = -1;
  Bytes data;
  bool dataNull = true;
  std::string stats;
  bool statsNull = true;
  std::string error;
  bool errorNull = true;
};

using BufferExport = int (*)(const unsigned char*, size_t, int, int, const char*, int, unsigned char**, size_t*,
                             char**, char**);

// roblox follows types here but precedes it in the export, so the two change places when passed
// on.
inline Call call(BufferExport fn, const unsigned char* data, size_t len, int decompile = 0,
                 const char* types = nullptr, int roblox = 0, int exact = 0) {
  // The outputs start at marker values, so an export that leaves one untouched is caught below,
  // before address 1 is read or freed.
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  size_t outLen = 99;
  char* stats = reinterpret_cast<char*>(1);
  char* error = reinterpret_cast<char*>(1);
  Call c;
  c.status = fn(data, len, decompile, roblox, types, exact, &out, &outLen, &stats, &error);
  if (out == reinterpret_cast<unsigned char*>(1) || stats == reinterpret_cast<char*>(1) ||
      error == reinterpret_cast<char*>(1))
    throw std::runtime_error("an output pointer was not cleared");
  c.dataNull = out == nullptr;
  // Data is copied by length because it may hold zero bytes; stats and error are read as
  // NUL-terminated text.
  if (out) c.data.assign(out, out + outLen);
  if (!out && outLen != 0) throw std::runtime_error("length set without data");
  c.statsNull = stats == nullptr;
  if (stats) c.stats = stats;
  c.errorNull = error == nullptr;
  if (error) c.error = error;
  mordwyn_free(out);
  mordwyn_free(stats);
  mordwyn_free(error);
  return c;
}

inline Call call(BufferExport fn, const Bytes& data, int decompile = 0, const char* types = nullptr) {
  return call(fn, data.data(), data.size(), decompile, types);
}

}  // namespace host
