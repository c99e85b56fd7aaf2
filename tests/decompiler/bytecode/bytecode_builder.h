// Builds Luau bytecode containers byte by byte for tests.
//
// The defaults make the smallest valid container: version 9, type version 3,
// no strings, no userdata names, one prototype with one code word and no
// constants, main index 0. Change a field, or replace the encoded debug part,
// to make the case a test needs.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mordwyn::testing {

inline std::string varint(std::uint64_t v) {
  std::string out;
  do {
    auto b = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
    if (v != 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v != 0);
  return out;
}

inline std::string u32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

inline std::string u64(std::uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

inline std::string f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
inline std::string f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
inline std::string byte(unsigned v) { return std::string(1, static_cast<char>(v & 0xFF)); }
inline std::string bytes(std::initializer_list<unsigned> list) {
  std::string out;
  for (const unsigned v : list) out += byte(v);
  return out;
}
// A varint length followed by the bytes.
inline std::string lengthPrefixed(const std::string& s) { return varint(s.size()) + s; }

// Encoded constants, tag byte included.
namespace k {
inline std::string nil() { return byte(0); }
inline std::string boolean(unsigned b) { return byte(1) + byte(b); }
inline std::string number(double v) { return byte(2) + f64(v); }
inline std::string string(std::uint64_t index) { return byte(3) + varint(index); }
inline std::string import(std::uint32_t path) { return byte(4) + u32(path); }
inline std::string closure(std::uint64_t proto) { return byte(6) + varint(proto); }
inline std::string tableKeys(const std::vector<std::uint64_t>& keys) {
  std::string out = byte(5) + varint(keys.size());
  for (const auto key : keys) out += varint(key);
  return out;
}
inline std::string tableWithValues(const std::vector<std::pair<std::uint64_t, std::int32_t>>& entries) {
  std::string out = byte(8) + varint(entries.size());
  for (const auto& [key, value] : entries) out += varint(key) + u32(static_cast<std::uint32_t>(value));
  return out;
}
inline std::string vectorFloats(float x, float y, float z, float w) { return byte(7) + f32(x) + f32(y) + f32(z) + f32(w); }
inline std::string vectorDoubles(double x, double y, double z, double w) {
  return byte(11) + f64(x) + f64(y) + f64(z) + f64(w);
}
}  // namespace k

// Line information: flag 1, gap exponent, one delta byte per code word, then the interval bases.
inline std::string lineInfo(unsigned gapLog, const std::vector<unsigned>& deltas, const std::vector<std::int32_t>& bases) {
  std::string out = byte(1) + byte(gapLog);
  for (const unsigned d : deltas) out += byte(d);
  for (const auto b : bases) out += u32(static_cast<std::uint32_t>(b));
  return out;
}

struct LocVarSpec {
  std::uint64_t name = 0;
  std::uint64_t startPC = 0;
  std::uint64_t endPC = 0;
  unsigned reg = 0;
};

// Debug information: presence byte 1, the locals, then the upvalue names.
inline std::string debugInfo(const std::vector<LocVarSpec>& locals, const std::vector<std::uint64_t>& upvalueNames) {
  std::string out = byte(1) + varint(locals.size());
  for (const auto& l : locals) out += varint(l.name) + varint(l.startPC) + varint(l.endPC) + byte(l.reg);
  out += varint(upvalueNames.size());
  for (const auto n : upvalueNames) out += varint(n);
  return out;
}

struct ProtoBuilder {
  unsigned stackSize = 2;
  unsigned parameters = 0;
  unsigned upvalues = 0;
  unsigned variadic = 0;
  unsigned flags = 0;
  std::string typeInfo;
  std::vector<std::uint32_t> code{0x00000016};
  std::vector<std::string> constants;  // encoded with k::...
  std::vector<std::uint64_t> children;
  // Line defined, debug name index, line information and debug information
  // (and, for version 11, the list after them). Empty: the builder writes the
  // smallest valid part for the container version.
  std::optional<std::string> debugPart;

  // Everything up to and including the children.
  std::string head() const {
    std::string out = byte(stackSize) + byte(parameters) + byte(upvalues) + byte(variadic) + byte(flags);
    out += lengthPrefixed(typeInfo);
    out += varint(code.size());
    for (const auto w : code) out += u32(w);
    out += varint(constants.size());
    for (const auto& c : constants) out += c;
    out += varint(children.size());
    for (const auto c : children) out += varint(c);
    return out;
  }

  std::string encode(unsigned version) const {
    if (debugPart) return head() + *debugPart;
    // Line defined 0, no name, no line information, no debug information.
    std::string tail = bytes({0, 0, 0, 0});
    if (version == 11) tail += byte(0);
    return head() + tail;
  }
};

struct ContainerBuilder {
  unsigned version = 9;
  unsigned typeVersion = 3;
  std::vector<std::string> strings;
  std::vector<std::pair<unsigned, std::uint64_t>> userdataTypes;  // (tag, string index), type version 3
  std::vector<ProtoBuilder> protos{ProtoBuilder{}};
  std::uint64_t main = 0;
  std::string trailing;

  std::string encode() const {
    std::string out = byte(version) + byte(typeVersion);
    out += varint(strings.size());
    for (const auto& s : strings) out += lengthPrefixed(s);
    if (typeVersion == 3) {
      for (const auto& [tag, index] : userdataTypes) out += byte(tag) + varint(index);
      out += byte(0);
    }
    out += varint(protos.size());
    for (const auto& p : protos) {
      const std::string body = p.encode(version);
      out += version >= 12 ? lengthPrefixed(body) : body;
    }
    out += varint(main);
    return out + trailing;
  }
};

}  // namespace mordwyn::testing
