// Lists read from a file grow as their elements are read: a count in the
// file only bounds a list, so reserving is capped, and a count that the
// remaining bytes allow still never allocates records up front.
#pragma once

#include <cstddef>

namespace mordwyn::decompiler::bytecode {

inline constexpr std::size_t kReserveCap = 64;

}  // namespace mordwyn::decompiler::bytecode
