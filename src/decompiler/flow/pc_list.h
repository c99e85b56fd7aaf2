// PcList: a short list of positions (one node's successors or
// predecessors), read like a const std::vector<int>.
//
// Almost every node has one or two of each, so up to two are stored in
// place; a flow graph then costs no allocation per node to build, copy or
// free. Longer lists (a join of many branches, the exit after many RETURNs)
// move to the heap. Sixteen bytes a list: the facts keep two per position.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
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
  PcList(const PcList& o) { assign(o.begin(), o.end()); }
  PcList(PcList&& o) noexcept { takeFrom(o); }
  PcList& operator=(const PcList& o) {
    if (this != &o) {
      clear();
      assign(o.begin(), o.end());
    }
    return *this;
  }
  PcList& operator=(PcList&& o) noexcept {
    if (this != &o) {
      release();
      takeFrom(o);
    }
    return *this;
  }
  PcList& operator=(std::initializer_list<int> items) {
    clear();
    assign(items.begin(), items.end());
    return *this;
  }
  ~PcList() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const int* data() const { return cap_ == 0 ? small_.data() : heap_; }
  const int* begin() const { return data(); }
  const int* end() const { return data() + size_; }
  int operator[](std::size_t i) const { return data()[i]; }
  int front() const { return data()[0]; }
  int back() const { return data()[size_ - 1]; }

  void push_back(int pc) {
    if (cap_ == 0 && size_ < kInline) {
      small_[size_++] = pc;
      return;
    }
    if (size_ == (cap_ == 0 ? kInline : cap_)) grow();
    heap_[size_++] = pc;
  }

  // Empties the list; heap storage, once taken, is kept for reuse.
  void clear() { size_ = 0; }

  friend bool operator==(const PcList& a, const PcList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

 private:
  static constexpr std::uint32_t kInline = 2;

  // Takes o's items (inline or on the heap) and leaves o empty; this holds none.
  void takeFrom(PcList& o) noexcept {
    size_ = o.size_;
    cap_ = o.cap_;
    if (cap_ == 0)
      small_ = o.small_;
    else
      heap_ = o.heap_;
    o.size_ = 0;
    o.cap_ = 0;
  }

  void assign(const int* first, const int* last) {
    for (; first != last; ++first) push_back(*first);
  }

  // Doubles the room, moving the entries to the heap when they were in place.
  void grow() {
    const std::uint32_t cap = cap_ == 0 ? 2 * kInline : 2 * cap_;
    int* heap = std::allocator<int>().allocate(cap);
    std::copy(data(), data() + size_, heap);
    release();
    heap_ = heap;
    cap_ = cap;
  }

  void release() {
    if (cap_ != 0) std::allocator<int>().deallocate(heap_, cap_);
    cap_ = 0;
  }

  // In place while cap_ is 0, else on the heap with room for cap_.
  union {
    std::array<int, kInline> small_{};
    int* heap_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = 0;
};

}  // namespace mordwyn::decompiler::flow
