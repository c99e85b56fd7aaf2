// Character tables behind the Unicode helpers (generated data).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mordwyn::unicode_tables {

// Code points lo, lo+stride, ... up to hi map to themselves plus delta.
struct LowerRange {
  std::uint32_t lo;
  std::uint32_t hi;
  std::int32_t stride;
  std::int32_t delta;
};

// Code points lo, lo+stride, ... up to hi.
struct StridedRange {
  std::uint32_t lo;
  std::uint32_t hi;
  std::uint32_t stride;
};

struct CodeRange {
  std::uint32_t lo;
  std::uint32_t hi;
};

// Each table is sorted by lo and its ranges are disjoint.
extern const LowerRange kLowerRanges[];
extern const std::size_t kLowerRangeCount;
extern const StridedRange kUpperCase[];
extern const std::size_t kUpperCaseCount;
extern const CodeRange kNonPrintable[];
extern const std::size_t kNonPrintableCount;

}  // namespace mordwyn::unicode_tables
