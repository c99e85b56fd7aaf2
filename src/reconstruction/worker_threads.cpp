/*
 * Starts threads through the platform's own API, because std::thread offers no way to set a stack
 * size, runs one shared callable on each and joins them all before returning.
 */
#include "reconstruction/worker_threads.h"

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace mordwyn::reconstruction {
namespace {

#if defined(_WIN32)
DWORD WINAPI threadEntry(LPVOID arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}
#else
void* threadEntry(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
#endif

}  // namespace

std::size_t runWorkerThreads(std::size_t count, const std::function<void()>& body, std::size_t stackSize) {
  // The threads share the caller's function object by address, which works because this call
  // outlives them. The cast only drops const to fit void*; the entry puts it back.
  void* arg = const_cast<std::function<void()>*>(&body);
#if defined(_WIN32)
  std::vector<HANDLE> threads;
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Without the flag, stackSize would set the memory committed at the start, not the size
    // reserved for the stack.
    HANDLE h = CreateThread(nullptr, stackSize, threadEntry, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == nullptr) break;
    threads.push_back(h);
  }
  for (HANDLE h : threads) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  return threads.size();
#else
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  const bool sized = pthread_attr_setstacksize(&attr, stackSize) == 0;
  std::vector<pthread_t> threads;
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    pthread_t t;
    // If the size was refused, a null attribute pointer gives the thread the default stack.
    if (pthread_create(&t, sized ? &attr : nullptr, threadEntry, arg) != 0) break;
    threads.push_back(t);
  }
  pthread_attr_destroy(&attr);
  for (pthread_t t : threads) pthread_join(t, nullptr);
  return threads.size();
#endif
}

}  // namespace mordwyn::reconstruction
