// What can happen after each instruction of a function, summarised per
// strongly connected component of its graph so that a question about
// everything reachable from a position costs a lookup instead of a walk: the
// writes of every instruction reachable from a node (the node included), and
// the reads of every instruction reachable after some CALL that is itself
// reachable from the node. The exit node is never entered.
//
// A walk from (pc, afterCall = false) visits exactly the instructions
// reachable from pc, and visits one with afterCall set exactly when a path to
// it passes a CALL or CALLFB before reaching it; the summary gives that
// walk's answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/pc_map.h"
#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler::flow {

class ReachSummary {
 public:
  // Reads the facts' order, successors, instructions, writes and uses; keeps
  // no reference to them.
  ReachSummary(const Facts& f, int exit);

  // Writes reachable from pc, and reads reachable after a call.
  std::pair<RegMask, RegMask> from(int pc) const;

 private:
  void components(const Facts& f);
  void summarise(const Facts& f, int c, std::span<const int> members, const bytecode::OpcodeTables& t);

  int exit_;
  PcIndex index_;
  // Node number i -> its successor numbers, the exit left out:
  // succ_[succOffset_[i] .. succOffset_[i + 1]), one flat list for all nodes.
  std::vector<std::uint32_t> succOffset_;
  std::vector<int> succ_;
  std::span<const int> successorsOf(std::size_t i) const {
    return std::span<const int>(succ_).subspan(succOffset_[i], succOffset_[i + 1] - succOffset_[i]);
  }
  std::vector<int> comp_;               // node number -> component
  std::vector<RegMask> writes_, uses_, afterCall_;  // per component
};

}  // namespace mordwyn::decompiler::flow
