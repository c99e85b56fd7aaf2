// The solver behind computeDefUse (def_use.h), one object per call: the
// blocks of the function, then per register its block values (def_use.cpp)
// and the sites the merges among them reach (def_use_merges.cpp).
//
// Private to the definitions-and-uses computation; used by one thread. Its
// working arrays live in the computation's scratch memory.
// Bounds and failures are those of computeDefUse: the settling rounds are
// capped, and a list that would outgrow 32-bit offsets is an internal fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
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
                int params, std::size_t keep, const PcMasks* ends, std::pmr::memory_resource* memory);

  DefUse run();

  // The same answer for code without a branch: `graph`'s order index v
  // (below the order's size n) has the one successor v + 1, and n - 1 none
  // among the order; `entry` is the first position. Reaching definitions
  // are then the last write before each read, taken in one walk. Nullopt
  // for any other graph.
  static std::optional<DefUse> straightLine(const std::vector<int>& order, const FlatGraph& graph, const PcMasks& uses,
                                            const PcMasks& writes, int params, int entry, std::size_t keep,
                                            const PcMasks* ends, std::pmr::memory_resource* memory);

 private:
  template <class T>
  using Array = std::pmr::vector<T>;
  using EntryList = Array<std::pair<std::uint64_t, DefUse::Range>>;

  void collectRegisters(const PcMasks& uses, const PcMasks& writes, const PcMasks* ends);
  static void groupByRegister(std::span<const std::pair<std::uint8_t, int>> pairs, int regEnd, Array<std::uint32_t>& start,
                              Array<int>& list);
  void solveRegister(int r);
  void solveEntryValues(int param, int mergeBase);
  void resolveMerges(const Array<int>& seen, int sites, int mergeBase, int param);
  void collectUses(std::span<const int> readers, std::span<const int> writers, const Array<int>& seen, int sites,
                   int mergeBase, int param, int r);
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

  std::pmr::memory_resource* const memory_;
  const std::vector<int>& order_;
  const PcMasks& writes_;
  const bool hasEnds_;
  const std::size_t n_;
  const std::size_t keep_;
  const DefUseBlocks blocks_;
  int params_ = 0;

  // One past the highest register any position reads or writes.
  int regEnd_ = 0;
  // Per register r below regEnd_, the order indexes that write it are
  // writerList_[writerStart_[r] .. writerStart_[r + 1]), likewise the readers:
  // two flat lists instead of 512 growing ones.
  Array<std::uint32_t> writerStart_{memory_}, readerStart_{memory_};
  Array<int> writerList_{memory_}, readerList_{memory_};
  std::span<const int> writersOf(int r) const { return spanOf(writerList_, writerStart_, r); }
  std::span<const int> readersOf(int r) const { return spanOf(readerList_, readerStart_, r); }
  static std::span<const int> spanOf(const Array<int>& list, const Array<std::uint32_t>& start, int r) {
    const auto u = static_cast<std::size_t>(r);
    return std::span<const int>(list).subspan(start[u], start[u + 1] - start[u]);
  }

  // Per block: some successor comes at or before it in blocks_.rpo.
  Array<std::uint8_t> feedsBack_{memory_};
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
  Array<PlacedWrite> placed_{memory_};
  // Per block that writes the register: its first and last write in placed_.
  Array<int> firstPlaced_{memory_}, lastPlaced_{memory_};
  Array<int> seen_{memory_};  // per reader: the value it sees
  // Per site of the register being solved: 1 when the position only ends
  // the register's earlier contents (no definition of its own), so it
  // blocks the definitions behind it and is never reported.
  Array<std::uint8_t> endsOnly_{memory_};
  bool isEndOnly(int site) const { return hasEnds_ && endsOnly_[static_cast<std::size_t>(site)] != 0; }
  Array<int> value_{memory_};    // entry value per block
  Array<int> lastDef_{memory_};  // site of the block's last write, or -1
  // Merge resolution (resolveMerges), per block that holds a merge (sized
  // when a register first meets one):
  Array<int> nodeIndex_{memory_};  // Tarjan visit number, -1 before the visit
  Array<int> nodeLow_{memory_};
  Array<int> sccOf_{memory_};      // component, -1 while open or unvisited
  Array<std::uint32_t> nodeStamp_{memory_};  // walk that last met the merge
  Array<int> nodeTouched_{memory_};
  // ... per component, numbered feeders first:
  Array<std::uint32_t> sccStart_{memory_};  // members in sccMembers_
  Array<int> sccMembers_{memory_};
  Array<std::uint8_t> sccKeep_{memory_};  // 2: has a set of its own
  Array<int> sccLastParent_{memory_};
  Array<std::uint32_t> sccOffset_{memory_};  // its set, in memo_
  Array<std::uint32_t> sccCount_{memory_};
  Array<std::uint32_t> sccStamp_{memory_};
  Array<int> memo_{memory_};  // the sets, ascending sites each
  Array<std::uint32_t> siteStamp_{memory_};
  Array<int> mergeStack_{memory_};
  Array<std::pair<int, std::uint32_t>> tarjanFrames_{memory_};
  Array<int> tarjanStack_{memory_};
  std::uint32_t epoch_ = 0;
  // The highest uses found so far, per site and per component.
  Array<TopPositions> siteUses_{memory_};
  Array<TopPositions> compUses_{memory_};

  EntryList defUseEntries_{memory_}, useDefEntries_{memory_};
  DefUse out_;
};

}  // namespace mordwyn::decompiler::flow
