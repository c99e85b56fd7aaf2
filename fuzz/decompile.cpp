// The whole decompile entry over arbitrary bytes. The first byte of an input
// chooses the mode and the rest is the script, decompiled once: bit 0 the
// Roblox opcode encoding, bit 1 exact mode, bit 2 no type system (else the
// Roblox one). Every input ends in text or an error; a crash, a sanitizer
// report, an internal fault or a time-out is a bug.
//
// Inputs are bounded to 64 KiB: malformed structure shows up in small
// scripts, and the large generated scripts (hundreds of KiB, seconds each
// under the sanitizers) are decompiled by the round-trip test and measured
// by the benchmarks instead. The seeds (fuzz/seeds/decompile/) are small
// compiled programs, so that a minute of fuzzing mutates many inputs.
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <span>

#include "common/large_stack.h"
#include "decompiler/driver/decompile_entry.h"

namespace {

// One thread with the library's large stack runs every input. Called on the
// fuzzer's own (small) stack, the entry would start a new thread per input,
// which under the sanitizers costs about as much as decompiling a small script.
class LargeStackWorker {
 public:
  LargeStackWorker() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, mordwyn::kLargeStackSize);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &LargeStackWorker::loop, this) != 0) std::abort();
    pthread_attr_destroy(&attr);
    pthread_detach(thread);
  }

  void run(const std::function<void()>& job) {
    std::unique_lock lock(mutex_);
    job_ = &job;
    wake_.notify_all();
    wake_.wait(lock, [&] { return job_ == nullptr; });
  }

 private:
  static void* loop(void* self) {
    auto& w = *static_cast<LargeStackWorker*>(self);
    std::unique_lock lock(w.mutex_);
    for (;;) {
      w.wake_.wait(lock, [&] { return w.job_ != nullptr; });
      (*w.job_)();
      w.job_ = nullptr;
      w.wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* job_ = nullptr;
};

}  // namespace

constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mordwyn::decompiler;
  if (size == 0 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  const bool roblox = (mode & 1) != 0;
  const bool exact = (mode & 2) != 0;
  const char* types = (mode & 4) != 0 ? "none" : "roblox";
  // Never destroyed: the worker waits for inputs until the process ends.
  static LargeStackWorker* const worker = new LargeStackWorker;
  worker->run([&] {
    // Each input decompiles afresh; the cache would only answer repeats.
    driver::clearCache();
    auto request = request::makeDecompileRequest(std::span<const std::uint8_t>(data + 1, size - 1),
                                        {.encoding = request::encodingOf(roblox),
                                         .scriptName = "Fuzzed",
                                         .typeSystem = types,
                                         .exact = exact,
                                         .parallel = true});
    if (!request.ok()) std::abort();
    auto text = driver::decompileWithOptions(*request);
    if (!text.ok() && text.error().message.empty()) std::abort();
  });
  return 0;
}
