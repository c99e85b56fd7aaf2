// PcList: a short list of positions (one node's successors or
// predecessors), read like a const std::vector<int>.
//
// Almost every node has one or two of each, so up to two are stored in
// place; a flow graph then costs no allocation per node to build, copy or
// free. Longer lists (a join of many branches, the exit after many RETURNs)
// move to the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace mordwyn::decompiler::flow {

class PcList {
 public:
  using value_type = int;
  using const_iterator = const int*;
  using iterator = const int*;

  PcList() = default;
  PcList(std::initializer_list<int> items) { assign(items.begin(), items.end()); }
  PcList(const std::vector<int>& items) { assign(items.data(), items.data() + items.size()); }

  PcList& operator=(std::initializer_list<int> items) {
    clear();
    assign(items.begin(), items.end());
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const int* data() const { return size_ <= kInline ? small_.data() : big_.data(); }
  const int* begin() const { return data(); }
  const int* end() const { return data() + size_; }
  int operator[](std::size_t i) const { return data()[i]; }
  int front() const { return data()[0]; }
  int back() const { return data()[size_ - 1]; }

  void push_back(int pc) {
    if (size_ < kInline) {
      small_[size_++] = pc;
      return;
    }
    if (size_ == kInline) big_.assign(small_.begin(), small_.end());
    big_.push_back(pc);
    ++size_;
  }

  void clear() {
    size_ = 0;
    big_.clear();
  }

  friend bool operator==(const PcList& a, const PcList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

 private:
  static constexpr std::size_t kInline = 2;

  void assign(const int* first, const int* last) {
    for (; first != last; ++first) push_back(*first);
  }

  std::array<int, kInline> small_{};
  std::vector<int> big_;  // every entry once the list outgrows small_
  std::size_t size_ = 0;
};

}  // namespace mordwyn::decompiler::flow
