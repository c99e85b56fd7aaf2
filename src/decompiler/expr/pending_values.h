// The pending Values of a statement block, by register.
//
// A block holds a handful at a time and copies them at every save point, so
// they live in one vector, in no particular order (every choice among them
// orders them itself): no node per Value, a lookup is a short scan and a
// copy one allocation. References stay valid until the next insertion or
// removal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "decompiler/expr/value.h"

namespace mordwyn::decompiler::expr {

class PendingValues {
 public:
  using Entry = std::pair<int, Value>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

  iterator find(int reg) {
    return std::find_if(entries_.begin(), entries_.end(), [reg](const Entry& e) { return e.first == reg; });
  }
  const_iterator find(int reg) const {
    return std::find_if(entries_.begin(), entries_.end(), [reg](const Entry& e) { return e.first == reg; });
  }
  bool contains(int reg) const { return find(reg) != end(); }
  std::size_t count(int reg) const { return contains(reg) ? 1 : 0; }
  const Value& at(int reg) const {
    auto it = find(reg);
    if (it == end()) throw std::out_of_range("PendingValues::at");
    return it->second;
  }

  void insert_or_assign(int reg, Value&& v) {
    if (auto it = find(reg); it != entries_.end())
      it->second = std::move(v);
    else {
      // A block nearly always holds fewer than four at once: one allocation
      // instead of one per doubling.
      if (entries_.capacity() == 0) entries_.reserve(4);
      entries_.emplace_back(reg, std::move(v));
    }
  }
  // The Value of reg, no longer held; nothing when it has none.
  std::optional<Value> extract(int reg) {
    auto it = find(reg);
    if (it == entries_.end()) return std::nullopt;
    std::optional<Value> out(std::move(it->second));
    erase(it);
    return out;
  }
  // The same moved straight into out; false (out untouched) when reg has none.
  bool moveOut(int reg, Value& out) {
    auto it = find(reg);
    if (it == entries_.end()) return false;
    out = std::move(it->second);
    erase(it);
    return true;
  }

 private:
  // The last entry takes the place of the one removed, so no run of Values moves down.
  void erase(iterator it) {
    if (it + 1 != entries_.end()) *it = std::move(entries_.back());
    entries_.pop_back();
  }
  std::vector<Entry> entries_;
};

}  // namespace mordwyn::decompiler::expr
