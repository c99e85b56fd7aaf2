// Character tables behind the Unicode text helpers (generated data).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mordwyn::decompiler::unicode_tables {

// Code points lo, lo+stride, ... up to hi map to themselves plus delta.
struct LowerRange {
  std::uint32_t lo;
  std::uint32_t hi;
  std::int32_t stride;
  std::int32_t delta;
};

struct CodeRange {
  std::uint32_t lo;
  std::uint32_t hi;
};

// Sorted by lo, disjoint.
extern const LowerRange kLowerRanges[];
extern const std::size_t kLowerRangeCount;
extern const CodeRange kNonPrintable[];
extern const std::size_t kNonPrintableCount;

}  // namespace mordwyn::decompiler::unicode_tables
