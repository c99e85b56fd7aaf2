// Whether constants of two prototypes hold the same value, for telling an
// inlined copy of a function body from its original.
#pragma once

#include <cstdint>

#include "decompiler/bytecode/bytecode.h"

namespace mordwyn::decompiler::deinline {

// The constant at index x of `px` equals the one at index y of `py`; false
// when either index is out of range.
bool constantsEqual(std::int64_t x, std::int64_t y, const bytecode::Proto& px, const bytecode::Proto& py);

// Numbers and vector components compare by their bits (0 and -0 differ, a NaN
// equals only the same NaN); tables entry by entry, each index read in its
// own prototype; imports and closures never compare equal.
bool constantValuesEqual(const bytecode::Constant& x, const bytecode::Constant& y, const bytecode::Proto& px, const bytecode::Proto& py);

// Two GETIMPORT path words name equal constants, name by name.
bool importsEqual(std::uint32_t x, std::uint32_t y, const bytecode::Proto& px, const bytecode::Proto& py);

}  // namespace mordwyn::decompiler::deinline
