/*
 * Compares constants by value across two prototypes, where equal values may sit at different
 * indexes. `indexesEqual` checks and resolves an index on each side, and `valuesEqual` compares
 * what it finds, going back to `indexesEqual` for the keys and values of tables. One budget,
 * passed by reference through this recursion, limits the work of a whole comparison.
 */
#include "decompiler/deinline/constant_equality.h"

#include <bit>
#include <type_traits>
#include <variant>

namespace mordwyn::decompiler::deinline {

namespace {

// A table entry may name another table (even itself), so hostile constants
// could make the comparison run away: it is bounded in depth and in the
// number of constants it visits, and a comparison past either bound is false.
// Templates the compiler writes hold plain values and stay far below both.
constexpr int kMaxTableDepth = 16;
constexpr int kMaxVisits = 1 << 16;

// Shared by all branches, so width counts as well as depth: 40 inner tables of 1000 keyed values
// need over 80000 visits and compare as false.
struct Budget {
  int visits = kMaxVisits;
};

bool valuesEqual(const bytecode::Constant& x, const bytecode::Constant& y, const bytecode::Proto& px, const bytecode::Proto& py, int depth, Budget& left);

bool indexesEqual(std::int64_t x, std::int64_t y, const bytecode::Proto& px, const bytecode::Proto& py, int depth, Budget& left) {
  if (--left.visits < 0) return false;
  if (x < 0 || y < 0 || static_cast<std::uint64_t>(x) >= px.constants.size() ||
      static_cast<std::uint64_t>(y) >= py.constants.size())
    return false;
  return valuesEqual(px.constants[static_cast<std::size_t>(x)], py.constants[static_cast<std::size_t>(y)], px, py,
                     depth, left);
}

bool valuesEqual(const bytecode::Constant& x, const bytecode::Constant& y, const bytecode::Proto& px, const bytecode::Proto& py, int depth, Budget& left) {
  // Different kinds are never equal, and the check guarantees that the `std::get` below finds the
  // same alternative in `y`.
  if (x.index() != y.index()) return false;
  return std::visit(
      [&](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(y);
        if constexpr (std::is_same_v<T, bytecode::NilConstant>) {
          return true;
        } else if constexpr (std::is_same_v<T, bytecode::BoolConstant>) {
          return a.value == b.value;
        } else if constexpr (std::is_same_v<T, bytecode::NumberConstant>) {
          return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
        } else if constexpr (std::is_same_v<T, bytecode::VectorConstant>) {
          for (std::size_t i = 0; i < a.components.size(); ++i)
            if (std::bit_cast<std::uint64_t>(a.components[i]) != std::bit_cast<std::uint64_t>(b.components[i]))
              return false;
          return true;
        } else if constexpr (std::is_same_v<T, bytecode::StringConstant>) {
          return a.value == b.value;
        } else if constexpr (std::is_same_v<T, bytecode::TableConstant>) {
          // The outermost table has depth 0, so 16 nested levels are compared and a table at depth
          // 16 is false, even when empty. Equal sizes make indexing `b.entries` valid.
          if (a.entries.size() != b.entries.size() || depth >= kMaxTableDepth) return false;
          // Entries are paired by position, so the same entries in another order are unequal.
          for (std::size_t i = 0; i < a.entries.size(); ++i) {
            const auto& ea = a.entries[i];
            const auto& eb = b.entries[i];
            if (!indexesEqual(ea.key, eb.key, px, py, depth + 1, left)) return false;
            // A negative value index marks an entry without a value. Both sides must agree: -1
            // against 4 is false, while two negative ones match on the key alone.
            const bool hasA = ea.value >= 0;
            const bool hasB = eb.value >= 0;
            if (hasA != hasB) return false;
            if (hasA && !indexesEqual(ea.value, eb.value, px, py, depth + 1, left)) return false;
          }
          return true;
        } else {
          return false;  // imports and closures
        }
      },
      x);
}

}  // namespace

bool constantsEqual(std::int64_t x, std::int64_t y, const bytecode::Proto& px, const bytecode::Proto& py) {
  Budget left;
  return indexesEqual(x, y, px, py, 0, left);
}

// `x` and `y` needn't be elements of the constant lists, but table entries inside them are looked
// up in `px` and `py`, so each prototype must be the one its constant's indexes refer to.
bool constantValuesEqual(const bytecode::Constant& x, const bytecode::Constant& y, const bytecode::Proto& px, const bytecode::Proto& py) {
  Budget left;
  return valuesEqual(x, y, px, py, 0, left);
}

bool importsEqual(std::uint32_t x, std::uint32_t y, const bytecode::Proto& px, const bytecode::Proto& py) {
  // The top two bits hold the number of names, and 10-bit constant indexes follow from bit 20
  // down: 0x80100800 holds two names, at indexes 1 and 2. A count of 0 is false even for identical
  // words.
  const unsigned count = x >> 30;
  if (count != (y >> 30) || count == 0) return false;
  for (unsigned i = 0; i < count; ++i) {
    // Shifts are 20, 10 and 0; a two-bit count can't exceed 3, so the shift never goes below zero.
    const unsigned shift = 20 - 10 * i;
    if (!constantsEqual((x >> shift) & 1023u, (y >> shift) & 1023u, px, py)) return false;
  }
  return true;
}

}  // namespace mordwyn::decompiler::deinline
