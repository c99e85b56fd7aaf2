// Per-function answers to the forward questions the statement block asks
// while it folds values across instructions and source lines: is there a
// barrier between two positions, does a later store still fill a table
// constructor, which registers does the code after a position write.
//
// Each question would otherwise walk the rest of the function, once per
// pending value and consumer; here they are prepared once per function
// (linear in its length) and answered by a lookup or a binary search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decompiler/flow/pc_map.h"
#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler::flow {
struct Facts;
}

namespace mordwyn::decompiler::expr {

class FunctionContext;

class FoldingIndex {
 public:
  explicit FoldingIndex(FunctionContext& fn);

  // Some q with from < q < to is a loop head, a for-loop instruction, a
  // RETURN, CLOSEUPVALS, SETGLOBAL, SETUPVAL or a call statement (C = 1).
  bool statementBarrierBetween(int from, int to) const;
  // The same, or a closure of a child function that has a debug name.
  bool constructorBarrierBetween(int from, int to) const;
  // A store into the constructor in register reg lies ahead of pc, before
  // the register is read or redefined otherwise, before a loop, return or
  // backward jump, and not skipped by a forward jump met on the way.
  bool hasPendingTableStore(int reg, int pc) const;
  // The position of that store, or -1 when there is none.
  int pendingTableStoreAt(int reg, int pc) const;
  // Union of the registers written by the positions from from up to (not
  // including) to.
  flow::RegMask writesBetween(int from, int to) const;
  // Union of the registers written by the instructions after pc, up to (not
  // including) the first CLOSEUPVALS, FORGLOOP, FORNLOOP or JUMPBACK, and,
  // when limit > pc, the first instruction at or after limit.
  flow::RegMask writesAfter(int pc, int limit) const;
  // Some instruction other than the one at pc writes reg.
  bool hasOtherWrite(int reg, int pc) const;

 private:
  // The parts only some questions need are built on the first of them: most
  // functions never ask about table stores or written registers. An index
  // is used by its emitter's one thread.
  struct StoreWalk {
    // For each register r, the position indexes that read or define it:
    // touchList[touchStart[r] .. touchStart[r + 1]), one flat list
    // instead of one growing vector per register.
    std::array<std::uint32_t, 257> touchStart{};
    std::vector<std::uint32_t> touchList;
    // Position indexes of table stores by target register (SETLIST A, SETTABLE/N/KS B).
    std::vector<int> storeReg;
    // Nearest index at or after i that ends a constructor's store walk.
    std::vector<std::uint32_t> nextWalkStop;
    // Forward targets of jumps, tests and skipping LOADBs (-1 for others), as
    // a segment tree over position indexes: leaves at n .. 2n-1.
    std::vector<int> targetTree;
  };
  struct WriteUnions {
    // Unions of the writes of blocks of kWritesBlock position indexes, as a
    // segment tree (leaves at b .. 2b-1 for b blocks): a range is its whole
    // blocks from the tree and at most two partial blocks read from writes_.
    // A tree with a leaf per position would cost a 32-byte mask per position
    // twice over, filled afresh for every function.
    std::vector<flow::RegMask> tree;
    // The nearest index at or after each that is CLOSEUPVALS, FORGLOOP,
    // FORNLOOP or JUMPBACK.
    std::vector<std::uint32_t> nextStop;
  };
  struct WrittenRegisters {
    // The registers some position writes, and those that two or more write.
    flow::RegMask once, twice;
  };
  const StoreWalk& storeWalk() const;
  const WriteUnions& writeUnions() const;
  const WrittenRegisters& written() const;

  // The registers position index i reads or defines, its store target included.
  flow::RegMask touchedAt(std::size_t i, int storeReg) const;
  // Index into the position order of the first position at or after pc.
  std::size_t indexAtOrAfter(int pc) const;
  int rangeMaxTarget(const StoreWalk& walk, std::size_t lo, std::size_t hi) const;  // over [lo, hi)
  flow::RegMask rangeWrites(std::size_t lo, std::size_t hi) const;  // over [lo, hi)

  std::span<const int> order_;  // the positions in increasing order (the facts' own list)
  // indexAtOrAfter for every pc from 0 to the last position plus one: the
  // questions are asked per pending value and consumer, a binary search
  // each would cost more than the whole table.
  std::vector<std::uint32_t> atOrAfter_;
  // Prefix counts of barriers by position index: count of barriers in [0, i).
  std::vector<std::uint32_t> statementBarriers_;
  std::vector<std::uint32_t> constructorBarriers_;
  // The registers some table store (SETLIST A, SETTABLE/N/KS B) fills.
  flow::RegMask storeTargets_;
  // The facts' writes by position, the facts and the function's code (all
  // of which outlive the index), and its opcode encoding.
  const flow::PcMasks* writes_ = nullptr;
  const flow::Facts* facts_ = nullptr;
  std::span<const std::uint32_t> code_;
  bool roblox_ = false;
  static constexpr std::size_t kWritesBlock = 16;
  mutable std::optional<StoreWalk> storeWalk_;
  mutable std::optional<WriteUnions> writeUnions_;
  mutable std::optional<WrittenRegisters> written_;
};

}  // namespace mordwyn::decompiler::expr
