#include "decompiler/deinline/constant_equality.h"

#include <bit>
#include <type_traits>
#include <variant>

namespace mordwyn::decompiler {

namespace {

// A table entry may name another table (even itself), so hostile constants
// could make the comparison run away: it is bounded in depth and in the
// number of constants it visits, and a comparison past either bound is false.
// Templates the compiler writes hold plain values and stay far below both.
constexpr int kMaxTableDepth = 16;
constexpr int kMaxVisits = 1 << 16;

struct budget {
  int visits = kMaxVisits;
};

bool valuesEqual(const Constant& x, const Constant& y, const Proto& px, const Proto& py, int depth, budget& left);

bool indexesEqual(std::int64_t x, std::int64_t y, const Proto& px, const Proto& py, int depth, budget& left) {
  if (--left.visits < 0) return false;
  if (x < 0 || y < 0 || static_cast<std::uint64_t>(x) >= px.Constants.size() ||
      static_cast<std::uint64_t>(y) >= py.Constants.size())
    return false;
  return valuesEqual(px.Constants[static_cast<std::size_t>(x)], py.Constants[static_cast<std::size_t>(y)], px, py,
                     depth, left);
}

bool valuesEqual(const Constant& x, const Constant& y, const Proto& px, const Proto& py, int depth, budget& left) {
  if (x.index() != y.index()) return false;
  return std::visit(
      [&](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(y);
        if constexpr (std::is_same_v<T, NilConstant>) {
          return true;
        } else if constexpr (std::is_same_v<T, BoolConstant>) {
          return a.Value == b.Value;
        } else if constexpr (std::is_same_v<T, NumberConstant>) {
          return std::bit_cast<std::uint64_t>(a.Value) == std::bit_cast<std::uint64_t>(b.Value);
        } else if constexpr (std::is_same_v<T, VectorConstant>) {
          for (std::size_t i = 0; i < a.Components.size(); ++i)
            if (std::bit_cast<std::uint64_t>(a.Components[i]) != std::bit_cast<std::uint64_t>(b.Components[i]))
              return false;
          return true;
        } else if constexpr (std::is_same_v<T, StringConstant>) {
          return a.Value == b.Value;
        } else if constexpr (std::is_same_v<T, TableConstant>) {
          if (a.Entries.size() != b.Entries.size() || depth >= kMaxTableDepth) return false;
          for (std::size_t i = 0; i < a.Entries.size(); ++i) {
            const auto& ea = a.Entries[i];
            const auto& eb = b.Entries[i];
            if (!indexesEqual(ea.Key, eb.Key, px, py, depth + 1, left)) return false;
            const bool hasA = ea.Value >= 0;
            const bool hasB = eb.Value >= 0;
            if (hasA != hasB) return false;
            if (hasA && !indexesEqual(ea.Value, eb.Value, px, py, depth + 1, left)) return false;
          }
          return true;
        } else {
          return false;  // imports and closures
        }
      },
      x);
}

}  // namespace

bool constantsEqual(std::int64_t x, std::int64_t y, const Proto& px, const Proto& py) {
  budget left;
  return indexesEqual(x, y, px, py, 0, left);
}

bool constantValuesEqual(const Constant& x, const Constant& y, const Proto& px, const Proto& py) {
  budget left;
  return valuesEqual(x, y, px, py, 0, left);
}

bool importsEqual(std::uint32_t x, std::uint32_t y, const Proto& px, const Proto& py) {
  const unsigned count = x >> 30;
  if (count != (y >> 30) || count == 0) return false;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned shift = 20 - 10 * i;
    if (!constantsEqual((x >> shift) & 1023u, (y >> shift) & 1023u, px, py)) return false;
  }
  return true;
}

}  // namespace mordwyn::decompiler
