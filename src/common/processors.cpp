/*
 * Asks Linux for the affinity mask first; a failed call or an empty mask falls through to the
 * hardware count, where 0 means unknown.
 */
#include "common/processors.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace mordwyn {

unsigned usableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace mordwyn
