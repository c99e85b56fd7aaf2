// RegMask: a set of registers 0..255 as four 64-bit words.
//
// A plain 32-byte value: copied by value, never allocates. Registers outside
// 0..255 (negative ones included) are never members; adding one is a no-op.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace mordwyn::decompiler::flow {

struct RegMask {
  std::array<std::uint64_t, 4> w{};

  static constexpr bool inRange(long long r) { return r >= 0 && r <= 255; }

  constexpr void add(long long r) {
    if (inRange(r)) w[static_cast<unsigned>(r) >> 6] |= std::uint64_t{1} << (r & 63);
  }
  constexpr void remove(long long r) {
    if (inRange(r)) w[static_cast<unsigned>(r) >> 6] &= ~(std::uint64_t{1} << (r & 63));
  }
  constexpr bool has(long long r) const {
    return inRange(r) && ((w[static_cast<unsigned>(r) >> 6] >> (r & 63)) & 1u) != 0;
  }
  constexpr bool isZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }

  constexpr RegMask or_(const RegMask& o) const {
    return {{w[0] | o.w[0], w[1] | o.w[1], w[2] | o.w[2], w[3] | o.w[3]}};
  }
  constexpr RegMask and_(const RegMask& o) const {
    return {{w[0] & o.w[0], w[1] & o.w[1], w[2] & o.w[2], w[3] & o.w[3]}};
  }
  constexpr RegMask andNot(const RegMask& o) const {
    return {{w[0] & ~o.w[0], w[1] & ~o.w[1], w[2] & ~o.w[2], w[3] & ~o.w[3]}};
  }
  constexpr RegMask operator|(const RegMask& o) const { return or_(o); }
  constexpr RegMask operator&(const RegMask& o) const { return and_(o); }
  constexpr RegMask& operator|=(const RegMask& o) { return *this = or_(o); }
  constexpr RegMask& operator&=(const RegMask& o) { return *this = and_(o); }
  constexpr bool operator==(const RegMask&) const = default;

  constexpr int count() const {
    return std::popcount(w[0]) + std::popcount(w[1]) + std::popcount(w[2]) + std::popcount(w[3]);
  }

  // The one member of a set of exactly one register.
  constexpr std::optional<int> singleReg() const {
    if (count() != 1) return std::nullopt;
    for (int i = 0; i < 4; ++i)
      if (w[i] != 0) return i * 64 + std::countr_zero(w[i]);
    return std::nullopt;
  }

  // Calls f(reg) for every member in ascending order.
  template <class F>
  constexpr void forEach(F&& f) const {
    // Almost every set lies in the first word: the other three are stepped
    // through only when one of them holds a register, which keeps the loop
    // over words out of the common case.
    eachBit(0, w[0], f);
    if ((w[1] | w[2] | w[3]) == 0) return;
    for (int i = 1; i < 4; ++i) eachBit(i, w[i], f);
  }

  template <class F>
  static constexpr void eachBit(int word, std::uint64_t bits, F& f) {
    while (bits != 0) {
      f(word * 64 + std::countr_zero(bits));
      bits &= bits - 1;
    }
  }

  std::vector<int> members() const {
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(count()));
    forEach([&](int r) { out.push_back(r); });
    return out;
  }
};

constexpr RegMask maskBit(long long r) {
  RegMask m;
  m.add(r);
  return m;
}

constexpr RegMask maskBits(std::initializer_list<long long> regs) {
  RegMask m;
  for (long long r : regs) m.add(r);
  return m;
}

// Registers first .. limit-1, clipped to 0..255; empty when first >= limit.
// Built word by word: the flow analyses call this once per call or return.
constexpr RegMask maskAbove(long long first, long long limit) {
  RegMask m;
  if (first < 0) first = 0;
  if (limit > 256) limit = 256;
  if (first >= limit) return m;
  // Most frames fit in the first word.
  if (limit <= 64) {
    const long long n = limit - first;
    m.w[0] = (n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1)) << first;
    return m;
  }
  for (int i = 0; i < 4; ++i) {
    const long long lo = i * 64LL, hi = lo + 64;
    const long long a = first > lo ? first : lo;
    const long long b = limit < hi ? limit : hi;
    if (a >= b) continue;
    const long long n = b - a;
    const std::uint64_t bits = n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1);
    m.w[static_cast<std::size_t>(i)] = bits << (a - lo);
  }
  return m;
}

// Registers first .. first+n-1; empty when n <= 0.
constexpr RegMask maskSpan(long long first, long long n) {
  if (n <= 0) return {};
  long long limit = 0;
  // Only a positive n can overflow here; everything past 255 is dropped anyway.
  if (__builtin_add_overflow(first, n, &limit)) limit = 256;
  return maskAbove(first, limit);
}

}  // namespace mordwyn::decompiler::flow
