/*
 * Starts operating-system threads with an explicit stack size, through CreateThread on Windows and
 * pthreads elsewhere, and waits for them before returning. The body travels as a bare pointer to
 * the caller's std::function, which stays alive because runThreadsWithStack joins every thread it
 * started. runOnNewLargeStackThread builds on that with a count of one and adds a wrapper that
 * carries an exception back to the calling thread.
 */
#include "common/large_stack.h"

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace mordwyn {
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

std::size_t currentThreadStackSize() {
#if defined(_WIN32)
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
#else
  pthread_attr_t attr;
  // A size of 0 makes onLargeStack answer false, so an unknown stack counts as too small.
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
  pthread_attr_destroy(&attr);
  return size;
#endif
}

bool onLargeStack() { return currentThreadStackSize() >= kLargeStackSize; }

std::size_t runThreadsWithStack(std::size_t count, const std::function<void()>& body, std::size_t stackSize) {
  void* arg = const_cast<std::function<void()>*>(&body);
#if defined(_WIN32)
  std::vector<HANDLE> threads;
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The flag makes stackSize the reserved address range; without it the number would be the
    // memory committed up front.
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
  // A thread on the default stack would overflow where this one is needed.
  if (pthread_attr_setstacksize(&attr, stackSize) != 0) {
    pthread_attr_destroy(&attr);
    return 0;
  }
  std::vector<pthread_t> threads;
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    pthread_t t;
    if (pthread_create(&t, &attr, threadEntry, arg) != 0) break;
    threads.push_back(t);
  }
  pthread_attr_destroy(&attr);
  for (pthread_t t : threads) pthread_join(t, nullptr);
  return threads.size();
#endif
}

Error threadStartError(std::size_t stackSize) {
  return Error::generic(format("Cannot start a thread with a %zu MiB stack", stackSize >> 20));
}

Status runOnNewLargeStackThread(const std::function<void()>& body, std::size_t stackSize) {
  std::exception_ptr fault;
  const std::function<void()> guarded = [&] {
    try {
      body();
    } catch (...) {
      fault = std::current_exception();
    }
  };
  // Zero threads means guarded never ran. Otherwise the thread has been joined, so fault can be
  // read without a lock.
  if (runThreadsWithStack(1, guarded, stackSize) == 0)
    return threadStartError(stackSize);
  if (fault) std::rethrow_exception(fault);
  return Status::success();
}

}  // namespace mordwyn
