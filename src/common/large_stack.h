// Threads with a large stack. Decompiling recurses with the structure of its
// input, deeper than a host thread's stack (whose size the library does not
// know) or a default thread stack allows, so that work runs on threads made
// with an explicit stack size, or not at all.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "common/result.h"

namespace mordwyn {

inline constexpr std::size_t kLargeStackSize = std::size_t(64) << 20;

// The size of the calling thread's stack in bytes, or 0 when the system
// cannot tell.
std::size_t currentThreadStackSize();

// True when the calling thread's stack is at least kLargeStackSize.
bool onLargeStack();

// Starts up to `count` threads, each with a stack of exactly `stackSize`
// bytes, runs `body` on each and returns once all of them have ended. `body`
// must not throw. Gives the number of threads started: when the system
// refuses a thread fewer run, so `body` must share its work through a counter
// rather than rely on every thread running. A stack size the system does not
// accept starts no thread at all.
std::size_t runThreadsWithStack(std::size_t count, const std::function<void()>& body,
                                std::size_t stackSize = kLargeStackSize);

// "Cannot start a thread with a 64 MiB stack" (the size in whole MiB).
Error threadStartError(std::size_t stackSize = kLargeStackSize);

// Runs `body` on one new thread with a large stack and waits for it. A fault
// (exception) of `body` is raised again on the calling thread. Fails with
// threadStartError when the thread cannot be made; `body` then has not run.
Status runOnNewLargeStackThread(const std::function<void()>& body, std::size_t stackSize = kLargeStackSize);

// Runs `work` on a large stack and hands back its result or its fault: in
// place when the calling thread already has such a stack, else on a new
// thread. Never runs `work` on a small stack: when no thread can be made, the
// result is that error.
template <class T>
Result<T> runOnLargeStack(const std::function<Result<T>()>& work) {
  if (onLargeStack()) return work();
  std::optional<Result<T>> result;
  Status started = runOnNewLargeStackThread([&] { result.emplace(work()); });
  if (!started.ok()) return started.takeError();
  return std::move(*result);
}

inline Status runOnLargeStack(const std::function<void()>& work) {
  if (onLargeStack()) {
    work();
    return Status::success();
  }
  return runOnNewLargeStackThread(work);
}

}  // namespace mordwyn
