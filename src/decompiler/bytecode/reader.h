// Reader: a little-endian byte cursor over one Luau bytecode buffer.
//
// The reader never owns its bytes: `Read` hands out views into the buffer it
// was made over, so that buffer must outlive every view taken from it. Every
// failure is a decompile error carrying the position where the missing bytes
// begin; a failed read leaves the position unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"

namespace mordwyn::decompiler::bytecode {

class Reader {
 public:
  Reader() = default;
  explicit Reader(std::string_view data) : data_(data) {}
  explicit Reader(std::span<const std::uint8_t> data)
      : data_(reinterpret_cast<const char*>(data.data()), data.size()) {}

  // The next n bytes as a view, or "Truncated Luau bytecode at byte %d".
  Result<std::string_view> read(std::int64_t n);
  Result<std::uint8_t> byte();
  // Four bytes, little-endian.
  Result<std::uint32_t> uint32();
  // Unsigned base-128, least significant group first, at most 32 bits.
  Result<std::int64_t> varint();
  // A varint n accepted only when n <= remaining / max(elementSize, 1); the
  // bound that every list length passes before anything is read for it.
  Result<std::size_t> count(std::int64_t elementSize);

  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  std::string_view data() const { return data_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

inline Reader newReader(std::string_view data) { return Reader(data); }

}  // namespace mordwyn::decompiler::bytecode
