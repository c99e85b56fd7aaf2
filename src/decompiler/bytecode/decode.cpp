/*
 * Decodes code words into instructions and indexes them by word position. The decoder makes a
 * sizing pass, then a decoding pass that stops at the first bad word, and hands the entries to the
 * map in one go. The map keeps them in a shared store and reads through cached raw pointers, so
 * each operation that changes the store ends with refresh.
 */
#include "decompiler/bytecode/decode.h"

#include <algorithm>
#include <stdexcept>

#include "common/error.h"
#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::bytecode {

void InstructionMap::throwMissing(int pc) { throw std::out_of_range(format("no instruction at word %d", pc)); }

InstructionMap::Store& InstructionMap::ownStore() {
  // A store shared with other maps is copied before it changes, so they keep their contents. The
  // cached pointers still refer to the old arrays afterwards, and the caller must refresh them.
  if (!store_ || store_.use_count() > 1) store_ = store_ ? std::make_shared<Store>(*store_) : std::make_shared<Store>();
  // Only this map holds the store, and only through store_: changing it is safe.
  return const_cast<Store&>(*store_);
}

void InstructionMap::refresh() {
  items_ = store_->items.data();
  itemCount_ = store_->items.size();
  slots_ = store_->slots.data();
  slotCount_ = store_->slots.size();
}

void InstructionMap::reserve(std::size_t instructions, std::size_t codeWords) {
  Store& s = ownStore();
  s.items.reserve(instructions);
  s.slots.reserve(codeWords);
  refresh();
}

void InstructionMap::append(const Instruction& ins) {
  Store& s = ownStore();
  MORDWYN_CHECK(ins.pc >= 0 && static_cast<std::size_t>(ins.pc) >= s.slots.size() && ins.nextPC > ins.pc,
                "instructions appended out of order");
  // Words skipped before the instruction and its AUX word get -1. With 2 slots filled, an
  // instruction at pc 3 with nextPC 5 pads slot 2, puts its item index in slot 3 and marks slot 4
  // as -1.
  s.slots.resize(static_cast<std::size_t>(ins.pc), -1);
  s.slots.push_back(static_cast<std::int32_t>(s.items.size()));
  s.slots.resize(static_cast<std::size_t>(ins.nextPC), -1);
  s.items.push_back(Entry{ins.pc, ins});
  refresh();
}

void InstructionMap::assign(std::vector<Entry> items) {
  // The last nextPC sizes the slots. A negative one counts as 0, so the cast cannot wrap to a huge
  // size and the check in the loop fails instead.
  const std::size_t words = items.empty() ? 0 : static_cast<std::size_t>(std::max(items.back().second.nextPC, 0));
  std::vector<std::int32_t> slots(words, -1);
  int end = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Instruction& ins = items[i].second;
    // The last entry ends furthest only when every entry is in order: each
    // is checked against that end before its slot is written.
    MORDWYN_CHECK(items[i].first == ins.pc && ins.pc >= end && ins.nextPC > ins.pc &&
                      static_cast<std::size_t>(ins.nextPC) <= words,
                  "instructions appended out of order");
    slots[static_cast<std::size_t>(ins.pc)] = static_cast<std::int32_t>(i);
    end = ins.nextPC;
  }
  auto store = std::make_shared<Store>();
  store->items = std::move(items);
  store->slots = std::move(slots);
  store_ = std::move(store);
  refresh();
}

Result<DecodedInstructions> decodeInstructions(bool roblox, std::span<const std::uint32_t> code) {
  const auto& tables = opcodeTables();
  DecodedInstructions out;
  const std::size_t n = code.size();
  // Counted first, so that both lists are allocated at their final size.
  std::size_t count = 0;
  for (std::size_t pc = 0; pc < n; ++count) {
    const int opcode = decodeOpcodeByte(code[pc], roblox);
    // An opcode beyond the tables counts as one word, which keeps the flag lookup in range; the
    // decoding pass below reports it.
    pc += opcode < opcodeCount && tables.auxFlags[static_cast<std::size_t>(opcode)] ? 2 : 1;
  }
  std::vector<InstructionMap::Entry> items;
  items.reserve(count);
  out.order.reserve(count);
  std::size_t pc = 0;
  while (pc < n) {
    const std::uint32_t word = code[pc];
    const int opcode = decodeOpcodeByte(word, roblox);
    if (opcode >= opcodeCount) return Error::decompile(format("Unknown opcode %d at word %d", opcode, static_cast<int>(pc)));
    const std::size_t size = tables.auxFlags[static_cast<std::size_t>(opcode)] ? 2 : 1;
    const std::string_view name = tables.opcodeNames[static_cast<std::size_t>(opcode)];
    if (pc + size > n)
      return Error::decompile(format("Missing AUX word for %.*s at word %d", static_cast<int>(name.size()), name.data(),
                                     static_cast<int>(pc)));
    Instruction ins;
    ins.pc = static_cast<int>(pc);
    ins.name = name;
    ins.a = static_cast<int>((word >> 8) & 0xFFu);
    ins.b = static_cast<int>((word >> 16) & 0xFFu);
    ins.c = static_cast<int>((word >> 24) & 0xFFu);
    // d overlaps b and c: it is the upper half of the word read as signed, so 0xFFFE gives d = -2
    // while b is 254 and c is 255.
    ins.d = static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 16)));
    ins.aux = size == 2 ? code[pc + 1] : 0;
    ins.nextPC = static_cast<int>(pc + size);
    ins.op = static_cast<std::uint8_t>(opcode);
    items.push_back({ins.pc, ins});
    out.order.push_back(ins.pc);
    pc += size;
  }
  out.insts.assign(std::move(items));
  return out;
}

}  // namespace mordwyn::decompiler::bytecode
