// MORDWYN_ROUNDTRIP_STRIDE=N makes the tests that decompile, compile and
// run every fixture script take only every Nth one (the first, the N+1th,
// ...): the sanitizer builds, many times slower, run that share.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace mordwyn::testing {

// 1 (every script) unless the environment asks for another stride.
inline std::size_t scriptStride() {
  const char* env = std::getenv("MORDWYN_ROUNDTRIP_STRIDE");
  if (env == nullptr || *env == '\0') return 1;
  char* end = nullptr;
  const unsigned long n = std::strtoul(env, &end, 10);
  return *end == '\0' && n >= 1 && n <= 1000 ? n : 1;
}

}  // namespace mordwyn::testing
