// InlineList: a short list of trivially copyable items built and read within
// one operation (the registers a definition covers, the operands of a call).
//
// Such lists nearly always hold a handful of items, so the first N live in
// the list itself; only a longer list takes the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace mordwyn::decompiler::expr {

template <class T, std::size_t N>
class InlineList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  void push_back(const T& item) {
    if (heap_.empty() && size_ < N) {
      inline_[size_++] = item;
      return;
    }
    if (heap_.empty()) {
      heap_.reserve(2 * N);
      heap_.assign(inline_.begin(), inline_.begin() + size_);
    }
    heap_.push_back(item);
    ++size_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool contains(const T& item) const { return std::find(begin(), end(), item) != end(); }
  const T* begin() const { return heap_.empty() ? inline_.data() : heap_.data(); }
  const T* end() const { return begin() + size_; }
  T* begin() { return heap_.empty() ? inline_.data() : heap_.data(); }
  T* end() { return begin() + size_; }
  T& operator[](std::size_t i) { return begin()[i]; }
  const T& operator[](std::size_t i) const { return begin()[i]; }
  operator std::span<const T>() const { return {begin(), size_}; }  // NOLINT: read like the vector it replaces
  void sort() { std::sort(begin(), end()); }
  std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

 private:
  std::size_t size_ = 0;
  std::array<T, N> inline_{};
  std::vector<T> heap_;
};

// The registers of one block operation, in the order it gives them.
using RegisterList = InlineList<int, 8>;

}  // namespace mordwyn::decompiler::expr
