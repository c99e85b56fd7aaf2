// The resident memory of this process, for the tests and benchmarks that
// measure what a call keeps or peaks at (Linux /proc; elsewhere nothing).
#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace mordwyn::testing {

// Sanitizer runtimes keep freed memory in quarantine and shadow every byte:
// resident figures say nothing about the library there.
constexpr bool kUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// The resident bytes now.
inline std::optional<std::size_t> residentBytes() {
#if defined(_WIN32)
  return std::nullopt;
#else
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return std::nullopt;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

// A "Key:   N kB" line of a /proc file, in bytes.
inline std::optional<std::size_t> procKilobytes(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return std::nullopt;
}

// The most resident bytes since the process started or since resetPeak.
inline std::optional<std::size_t> peakResidentBytes() { return procKilobytes("/proc/self/status", "VmHWM"); }

// Starts a new peak at the present resident size; false where the system
// does not offer it.
inline bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

inline std::optional<std::size_t> availableBytes() { return procKilobytes("/proc/meminfo", "MemAvailable"); }

// Hands the allocator's free pages back to the system, so that what stays
// resident is what is still allocated.
inline void trimHeap() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

// The most bytes resident from its making on above what was resident then,
// the allocator's free pages handed back first; nothing where the system
// cannot measure it.
class PeakWatch {
 public:
  PeakWatch() {
    trimHeap();
    start_ = residentBytes();
    if (start_ && !resetPeak()) start_.reset();
  }
  std::optional<std::size_t> peakAboveStart() const {
    if (!start_) return std::nullopt;
    const std::size_t peak = peakResidentBytes().value_or(0);
    return peak > *start_ ? peak - *start_ : 0;
  }

 private:
  std::optional<std::size_t> start_;
};

}  // namespace mordwyn::testing
