/*
 * Splits a function's hints by register into function and value queues and hands them out in order
 * through a position kept per queue. Peeking leaves that position alone and taking moves it
 * forward, so no item is erased; an unknown register or a spent queue gives an empty result.
 */
#include "decompiler/naming/rename_hint_queues.h"

#include "decompiler/bytecode/identifier.h"

namespace mordwyn::decompiler::naming::detail {

RenameHintQueues::RenameHintQueues(std::span<const text::ClosureDebugHint> hints) {
  for (const text::ClosureDebugHint& hint : hints) {
    if (hint.reg.empty()) continue;
    const bool usable = bytecode::isIdentifier(hint.name);
    if (hint.isFunc) {
      text::ClosureDebugHint queued = hint;
      // An unusable function name is blanked but keeps its place: with the hints good, bad, good,
      // dropping the second would hand the third name to the second function. Unusable value hints
      // get no placeholder and are dropped.
      if (!usable) queued.name.clear();
      functions_[hint.reg].items.push_back(std::move(queued));
    } else if (usable) {
      values_[hint.reg].items.push_back(hint);
    }
  }
}

text::ClosureDebugHint RenameHintQueues::takeFunction(std::string_view reg) {
  const auto it = functions_.find(reg);
  if (it == functions_.end() || it->second.next >= it->second.items.size()) return {};
  return it->second.items[it->second.next++];
}

text::ClosureDebugHint RenameHintQueues::peekFunction(std::string_view reg, std::size_t ahead) const {
  const auto it = functions_.find(reg);
  if (it == functions_.end()) return {};
  const std::size_t at = it->second.next + ahead;
  if (at >= it->second.items.size()) return {};
  return it->second.items[at];
}

std::string RenameHintQueues::peekValue(std::string_view reg) const {
  // A script's renaming has no hints, and asks for every assignment.
  if (values_.empty()) return {};
  const auto it = values_.find(reg);
  if (it == values_.end() || it->second.next >= it->second.items.size()) return {};
  return it->second.items[it->second.next].name;
}

void RenameHintQueues::takeValue(std::string_view reg) {
  if (values_.empty()) return;
  const auto it = values_.find(reg);
  if (it != values_.end() && it->second.next < it->second.items.size()) ++it->second.next;
}

}  // namespace mordwyn::decompiler::naming::detail
