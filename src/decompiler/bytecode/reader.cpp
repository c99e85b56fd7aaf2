/*
 * Reads numbers and byte runs from a view through one moving position. Each read compares what it
 * needs with `remaining()` before it touches the bytes, then moves `pos_` past what it took.
 * `count` builds on `varint` and bounds the result by the bytes that are left after it.
 */
#include "decompiler/bytecode/reader.h"

#include <algorithm>

namespace mordwyn::decompiler::bytecode {

namespace {

Error truncated(std::size_t pos) {
  return Error::decompile(format("Truncated Luau bytecode at byte %zu", pos));
}

}  // namespace

Result<std::string_view> Reader::read(std::int64_t n) {
  if (n < 0 || static_cast<std::uint64_t>(n) > remaining()) return truncated(pos_);
  const std::string_view out = data_.substr(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return out;
}

Result<std::uint8_t> Reader::byte() {
  if (remaining() < 1) return truncated(pos_);
  return static_cast<std::uint8_t>(data_[pos_++]);
}

Result<std::uint32_t> Reader::uint32() {
  if (remaining() < 4) return truncated(pos_);
  const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
  pos_ += 4;
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended; 01 02 00 00 gives
  // 513 on a host of either byte order.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Result<std::int64_t> Reader::varint() {
  std::uint64_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (remaining() < 1) return truncated(pos_);
    const auto b = static_cast<std::uint8_t>(data_[pos_++]);
    // The fifth group holds only the top four bits of a 32-bit number.
    if (i == 4 && b > 0x0F) return Error::decompile("Luau varint exceeds 32 bits");
    // Seven bits per byte: AC 02 gives 0x2C | 2 << 7, which is 300.
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) return static_cast<std::int64_t>(value);
  }
  // Unreachable: the fifth byte is at most 0x0F and so ends the number.
  return Error::decompile("Luau varint exceeds 32 bits");
}

Result<std::size_t> Reader::count(std::int64_t elementSize) {
  MORDWYN_ASSIGN_OR_RETURN(const std::int64_t n, varint());
  const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(elementSize, 1));
  // Dividing avoids the overflow that n * size could have: 10 bytes left at size 4 allow 2
  // elements, so 3 is refused.
  if (static_cast<std::uint64_t>(n) > remaining() / size)
    return Error::decompile("Luau count exceeds remaining bytecode");
  return static_cast<std::size_t>(n);
}

}  // namespace mordwyn::decompiler::bytecode
