// Worker threads with a large stack: decompiling recurses with the structure
// of the bytecode, deeper than a default thread stack allows.
#pragma once

#include <cstddef>
#include <functional>

namespace mordwyn::reconstruction {

inline constexpr std::size_t kWorkerStackSize = std::size_t(64) << 20;

// Runs `body` on `count` new threads, each with a stack of `stackSize` bytes,
// and returns once all of them have ended. `body` must not throw. Returns the
// number of threads actually started: when the system refuses a thread,
// fewer run (possibly none), so `body` must share its work through a counter
// rather than rely on every thread running.
std::size_t runWorkerThreads(std::size_t count, const std::function<void()>& body,
                             std::size_t stackSize = kWorkerStackSize);

}  // namespace mordwyn::reconstruction
