// The debug hints of one function, queued per register in emission order:
// the n-th function stored into a register meets the n-th function hint.
// Internal to local renaming.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/text/closure_debug_hint.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming::detail {

class RenameHintQueues {
 public:
  explicit RenameHintQueues(std::span<const text::ClosureDebugHint> hints);

  // Removes and returns the register's next function hint (an empty hint
  // when none is left). Unusable names arrive empty.
  text::ClosureDebugHint takeFunction(std::string_view reg);
  // The function hint `ahead` places after the next one, without taking it.
  text::ClosureDebugHint peekFunction(std::string_view reg, std::size_t ahead = 0) const;
  // The name of the register's next value hint ("" when none), and taking it.
  std::string peekValue(std::string_view reg) const;
  void takeValue(std::string_view reg);

 private:
  struct Queue {
    std::vector<text::ClosureDebugHint> items;
    std::size_t next = 0;
  };
  std::unordered_map<std::string, Queue, text::TextHash, std::equal_to<>> functions_;
  std::unordered_map<std::string, Queue, text::TextHash, std::equal_to<>> values_;
};

}  // namespace mordwyn::decompiler::naming::detail
