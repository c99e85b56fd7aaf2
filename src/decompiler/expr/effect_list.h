// EffectList: the instruction positions whose side effects an expression
// performs, in evaluation order.
//
// Most expressions have none or a handful, so up to kInline positions live in
// the list itself; longer lists share one heap vector between copies and are
// copied only when a shared list is appended to. The largest position and
// whether the positions never decrease are kept as the list grows, so asking
// costs nothing however long the list (the pending constructor of a huge
// table literal is read once per element).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace mordwyn::decompiler::expr {

class EffectList {
 public:
  static constexpr std::size_t kInline = 6;

  EffectList() = default;
  EffectList(std::initializer_list<int> pcs) {  // NOLINT: `{pc}` and `{}` read as effect lists
    reserveFor(pcs.size());
    for (int pc : pcs) push_back(pc);
  }
  explicit EffectList(const std::vector<int>& pcs) {
    reserveFor(pcs.size());
    for (int pc : pcs) push_back(pc);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const int* data() const { return heap_ ? heap_->data() : inline_; }
  const int* begin() const { return data(); }
  const int* end() const { return data() + size_; }
  int operator[](std::size_t i) const { return data()[i]; }
  int at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("EffectList::at");
    return data()[i];
  }
  int front() const { return at(0); }
  // The largest position; the list must not be empty.
  int largest() const { return largest_; }
  // No position is smaller than the one before it.
  bool nonDecreasing() const { return nonDecreasing_; }
  int back() const { return at(size_ - 1); }
  std::vector<int> toVector() const { return std::vector<int>(begin(), end()); }

  void push_back(int pc) {
    if (size_ != 0 && pc < data()[size_ - 1]) nonDecreasing_ = false;
    largest_ = size_ == 0 ? pc : std::max(largest_, pc);
    if (!heap_ && size_ < kInline) {
      inline_[size_++] = pc;
      return;
    }
    ownHeap(size_ + 1);
    heap_->push_back(pc);
    ++size_;
  }
  void append(const EffectList& o) {
    if (o.empty()) return;
    if (!o.nonDecreasing_ || (size_ != 0 && o[0] < data()[size_ - 1])) nonDecreasing_ = false;
    largest_ = size_ == 0 ? o.largest_ : std::max(largest_, o.largest_);
    if (!heap_ && size_ + o.size_ <= kInline) {
      std::copy(o.begin(), o.end(), inline_ + size_);
      size_ += o.size_;
      return;
    }
    ownHeap(size_ + o.size_);
    heap_->insert(heap_->end(), o.begin(), o.end());
    size_ += o.size_;
  }
  void clear() {
    heap_.reset();
    size_ = 0;
    nonDecreasing_ = true;
  }

  friend bool operator==(const EffectList& a, const EffectList& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  void reserveFor(std::size_t n) {
    if (n > kInline) ownHeap(n);
  }
  // Makes heap_ a vector this list alone holds, with room for n positions.
  void ownHeap(std::size_t n) {
    if (!heap_) {
      auto v = std::make_shared<std::vector<int>>();
      v->reserve(std::max<std::size_t>(n, 2 * kInline));
      v->assign(inline_, inline_ + size_);
      heap_ = std::move(v);
    } else if (heap_.use_count() != 1) {
      auto v = std::make_shared<std::vector<int>>();
      v->reserve(std::max(n, heap_->size()));
      v->assign(heap_->begin(), heap_->end());
      heap_ = std::move(v);
    }
  }

  std::uint32_t size_ = 0;
  int largest_ = 0;
  bool nonDecreasing_ = true;
  int inline_[kInline] = {};
  // Shared between copies; appended to only while this list holds it alone.
  std::shared_ptr<std::vector<int>> heap_;
};

}  // namespace mordwyn::decompiler::expr
