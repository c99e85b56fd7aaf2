// Code words for the benchmarks' generated functions.
#pragma once

#include <cstdint>

namespace mordwyn::bench {

inline std::uint32_t abc(int opcode, int a, int b = 0, int c = 0) {
  return static_cast<std::uint32_t>(opcode) | static_cast<std::uint32_t>(a & 255) << 8 |
         static_cast<std::uint32_t>(b & 255) << 16 | static_cast<std::uint32_t>(c & 255) << 24;
}

// D is a signed 16-bit operand.
inline std::uint32_t ad(int opcode, int a, int d) {
  return static_cast<std::uint32_t>(opcode) | static_cast<std::uint32_t>(a & 255) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(d)) << 16;
}

}  // namespace mordwyn::bench
