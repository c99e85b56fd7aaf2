// The solver behind computeDefUse (def_use.h), one object per call: the
// blocks of the function, then per register its block values (def_use.cpp)
// and the sites the merges among them reach (def_use_merges.cpp).
//
// Private to the definitions-and-uses computation; used by one thread.
// Bounds and failures are those of computeDefUse: the settling rounds are
// capped, and a list that would outgrow 32-bit offsets is an internal fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "decompiler/flow/def_use.h"
#include "decompiler/flow/def_use_blocks.h"
#include "decompiler/flow/pc_map.h"
#include "decompiler/flow/top_positions.h"

namespace mordwyn::decompiler::flow {

class DefUseBuilder {
 public:
  DefUseBuilder(const std::vector<int>& order, DefUseBlocks blocks, const PcMasks& uses, const PcMasks& writes,
                int params, std::size_t keep, const PcMasks* ends);

  DefUse run();

 private:
  using EntryList = std::vector<std::pair<std::uint64_t, DefUse::Range>>;

  void collectRegisters(const PcMasks& uses, const PcMasks& writes, const PcMasks* ends);
  static void groupByRegister(const std::vector<std::pair<std::uint8_t, int>>& pairs, std::vector<std::uint32_t>& start,
                              std::vector<int>& list);
  void solveRegister(int r);
  void resolveMerges(const std::vector<int>& seen, int sites, int mergeBase, int param);
  void collectUses(std::span<const int> readers, std::span<const int> writers, const std::vector<int>& seen,
                   int sites, int mergeBase, int param, int r);
  std::span<const int> sitesOfMerge(int root) const;
  void store(EntryList& entries, DefSite key, std::span<const int> positions);

  // The value block b sends to its successors for the register being solved.
  int outValue(int b) const {
    const int def = lastDef_[static_cast<std::size_t>(b)];
    return def >= 0 ? def : value_[static_cast<std::size_t>(b)];
  }

  // The position of a site of the register being solved: site numbers
  // ascend with the position, the parameter's entry value (-1) first when
  // the register is a parameter (`param` 1).
  int sitePc(std::span<const int> writers, int param, int site) const {
    return site < param ? -1 : order_[static_cast<std::size_t>(writers[static_cast<std::size_t>(site - param)])];
  }

  const std::vector<int>& order_;
  const PcMasks& writes_;
  const bool hasEnds_;
  const std::size_t n_;
  const std::size_t keep_;
  const DefUseBlocks blocks_;
  int params_ = 0;

  // Per register r, the order indexes that write it are
  // writerList_[writerStart_[r] .. writerStart_[r + 1]), likewise the readers:
  // two flat lists instead of 512 growing ones.
  std::vector<std::uint32_t> writerStart_, readerStart_;
  std::vector<int> writerList_, readerList_;
  std::span<const int> writersOf(int r) const { return spanOf(writerList_, writerStart_, r); }
  std::span<const int> readersOf(int r) const { return spanOf(readerList_, readerStart_, r); }
  static std::span<const int> spanOf(const std::vector<int>& list, const std::vector<std::uint32_t>& start, int r) {
    const auto u = static_cast<std::size_t>(r);
    return std::span<const int>(list).subspan(start[u], start[u + 1] - start[u]);
  }

  // Per block: some successor comes at or before it in blocks_.rpo.
  std::vector<std::uint8_t> feedsBack_;
  // Per-register working state, kept between registers for its storage.
  // Every write: its block and place in the block as one ordered key, and
  // its site. Writes sit at distinct places, so the key alone orders them.
  struct PlacedWrite {
    std::uint64_t at;
    int site;
    int block() const { return static_cast<int>(at >> 32); }
  };
  static std::uint64_t placeKey(int block, int place) {
    return (std::uint64_t{static_cast<std::uint32_t>(block)} << 32) | static_cast<std::uint32_t>(place);
  }
  std::vector<PlacedWrite> placed_;
  // Per block that writes the register: its first and last write in placed_.
  std::vector<int> firstPlaced_, lastPlaced_;
  std::vector<int> seen_;                          // per reader: the value it sees
  // Per site of the register being solved: 1 when the position only ends
  // the register's earlier contents (no definition of its own), so it
  // blocks the definitions behind it and is never reported.
  std::vector<std::uint8_t> endsOnly_;
  bool isEndOnly(int site) const { return hasEnds_ && endsOnly_[static_cast<std::size_t>(site)] != 0; }
  std::vector<int> value_;    // entry value per block
  std::vector<int> lastDef_;  // site of the block's last write, or -1
  // Merge resolution (resolveMerges), per block that holds a merge:
  std::vector<int> nodeIndex_;  // Tarjan visit number, -1 before the visit
  std::vector<int> nodeLow_;
  std::vector<int> sccOf_;      // component, -1 while open or unvisited
  std::vector<std::uint32_t> nodeStamp_;  // walk that last met the merge
  std::vector<int> nodeTouched_;
  // ... per component, numbered feeders first:
  std::vector<std::uint32_t> sccStart_;  // members in sccMembers_
  std::vector<int> sccMembers_;
  std::vector<std::uint8_t> sccKeep_;  // 2: has a set of its own
  std::vector<int> sccLastParent_;
  std::vector<std::uint32_t> sccOffset_;  // its set, in memo_
  std::vector<std::uint32_t> sccCount_;
  std::vector<std::uint32_t> sccStamp_;
  std::vector<int> memo_;  // the sets, ascending sites each
  std::vector<std::uint32_t> siteStamp_;
  std::vector<int> mergeStack_;
  std::vector<std::pair<int, std::uint32_t>> tarjanFrames_;
  std::vector<int> tarjanStack_;
  std::uint32_t epoch_ = 0;
  // The highest uses found so far, per site and per component.
  std::vector<TopPositions> siteUses_;
  std::vector<TopPositions> compUses_;

  EntryList defUseEntries_, useDefEntries_;
  DefUse out_;
};

}  // namespace mordwyn::decompiler::flow
