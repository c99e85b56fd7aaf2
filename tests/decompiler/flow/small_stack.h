// Runs a test body on a thread with a small stack, so that a walk that
// recursed once per nesting level would overflow it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace mordwyn::testing {

inline void runOnSmallStack(const std::function<void()>& body, std::size_t stackBytes = 512 * 1024) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const int rc = pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start a small-stack thread");
  pthread_join(thread, nullptr);
}

}  // namespace mordwyn::testing
