// Decoding code words into instructions, in the standard opcode numbering or
// in Roblox's opcode encoding (stored byte = opcode * 227 mod 256; reading
// multiplies by 203, its inverse).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/instruction.h"

namespace mordwyn::decompiler::bytecode {

// The opcode number a stored opcode byte stands for.
constexpr int decodeOpcodeByte(std::uint32_t byte, bool roblox) {
  return roblox ? static_cast<int>((byte & 0xFFu) * 203u % 256u) : static_cast<int>(byte & 0xFFu);
}
// The byte that stores an opcode number in the Roblox encoding.
constexpr std::uint8_t encodeRobloxOpcode(int opcode) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(opcode) * 227u % 256u);
}

// The decoded instructions of one function, looked up by position (the index
// of an instruction's first code word). A map in its interface (find / end /
// at / count, entries with `first` = PC and `second` = the instruction),
// stored densely: entries in ascending PC order plus one slot per code word,
// so a lookup is two array reads. AUX words have no entry.
//
// Copies share one read-only store (the request's decoding and the flow
// facts of every prototype that tail-return unthreading leaves alone hold
// the same instructions); a map being built owns its store alone, and
// appending to a shared one copies it first.
class InstructionMap {
 public:
  struct Entry {
    int first;
    Instruction second;
  };
  using value_type = Entry;
  using const_iterator = const Entry*;
  using Iterator = const_iterator;

  InstructionMap() = default;
  InstructionMap(const InstructionMap&) = default;
  InstructionMap& operator=(const InstructionMap&) = default;
  InstructionMap(InstructionMap&& o) noexcept { *this = std::move(o); }
  InstructionMap& operator=(InstructionMap&& o) noexcept {
    store_ = std::move(o.store_);
    items_ = o.items_;
    itemCount_ = o.itemCount_;
    slots_ = o.slots_;
    slotCount_ = o.slotCount_;
    o.items_ = nullptr;
    o.slots_ = nullptr;
    o.itemCount_ = o.slotCount_ = 0;
    return *this;
  }

  const_iterator begin() const { return items_; }
  const_iterator end() const { return items_ + itemCount_; }
  const_iterator find(int pc) const {
    const int i = slot(pc);
    return i < 0 ? end() : items_ + i;
  }
  // The instruction at `pc`, or nullptr when no instruction starts there.
  const Instruction* get(int pc) const {
    const int i = slot(pc);
    return i < 0 ? nullptr : &items_[static_cast<std::size_t>(i)].second;
  }
  // Throws std::out_of_range when no instruction starts at `pc`. Inline:
  // the analyses look instructions up by position all the time.
  const Instruction& at(int pc) const {
    const int i = slot(pc);
    if (i < 0) [[unlikely]] throwMissing(pc);
    return items_[static_cast<std::size_t>(i)].second;
  }
  bool contains(int pc) const { return slot(pc) >= 0; }
  std::size_t count(int pc) const { return contains(pc) ? 1 : 0; }
  std::size_t size() const { return itemCount_; }
  bool empty() const { return itemCount_ == 0; }

  // Building: instructions come in ascending PC order, each starting at or
  // after the previous one's nextPC.
  void reserve(std::size_t instructions, std::size_t codeWords);
  void append(const Instruction& ins);
  // The whole map at once from entries in that order: one pass instead of
  // an append per instruction.
  void assign(std::vector<Entry> items);

 private:
  struct Store {
    std::vector<Entry> items;
    std::vector<std::int32_t> slots;  // per code word: index into items, or -1
  };

  [[noreturn]] static void throwMissing(int pc);
  int slot(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) < slotCount_ ? slots_[static_cast<std::size_t>(pc)] : -1;
  }
  // The store, owned alone, for building.
  Store& ownStore();
  void refresh();

  std::shared_ptr<const Store> store_;
  // The store's arrays, read without going through store_.
  const Entry* items_ = nullptr;
  std::size_t itemCount_ = 0;
  const std::int32_t* slots_ = nullptr;
  std::size_t slotCount_ = 0;
};

struct DecodedInstructions {
  InstructionMap insts;
  std::vector<int> order;  // instruction positions, ascending
};

// Decodes a code-word sequence. Fails with "Unknown opcode %d at word %d" or
// "Missing AUX word for %s at word %d". Empty code gives empty results.
Result<DecodedInstructions> decodeInstructions(bool roblox, std::span<const std::uint32_t> code);
inline Result<DecodedInstructions> decodeInstructions(bool roblox, const Proto& proto) {
  return decodeInstructions(roblox, std::span<const std::uint32_t>(proto.code));
}

}  // namespace mordwyn::decompiler::bytecode
