// ScratchMemory: where one computation over one function (a solver of the
// flow facts) takes its working arrays.
//
// Almost every function is small, and a solver makes dozens of arrays per
// function; taken from the heap one by one, their allocation and release
// cost more than the solving. So a function of up to kArenaPositions
// positions gets its arrays from a buffer inside this object (on the
// solver's stack) and, past it, from blocks that grow; nothing is released
// until the computation ends. A larger function takes its arrays from the
// heap as before, each released when dropped, so its peak memory stays
// what it was.
//
// One object per computation and thread; neither copied nor moved, as the
// arrays point into it.
#pragma once

#include <array>
#include <cstddef>
#include <memory_resource>

namespace mordwyn::decompiler::flow {

class ScratchMemory {
 public:
  explicit ScratchMemory(std::size_t positions)
      : arena_(buffer_.data(), buffer_.size(), std::pmr::new_delete_resource()),
        resource_(positions <= kArenaPositions ? static_cast<std::pmr::memory_resource*>(&arena_)
                                               : std::pmr::new_delete_resource()) {}
  ScratchMemory(const ScratchMemory&) = delete;
  ScratchMemory& operator=(const ScratchMemory&) = delete;

  std::pmr::memory_resource* resource() const { return resource_; }

 private:
  static constexpr std::size_t kArenaPositions = 4096;
  alignas(std::max_align_t) std::array<std::byte, 16 * 1024> buffer_;
  std::pmr::monotonic_buffer_resource arena_;
  std::pmr::memory_resource* resource_;
};

}  // namespace mordwyn::decompiler::flow
