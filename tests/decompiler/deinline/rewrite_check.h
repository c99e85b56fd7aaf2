// Checks that a rewritten prototype is the original with every matched
// window replaced by a call sequence (and CAPTUREs added after closure
// creations), and that every copied jump and skip lands on the new place of
// its old target.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/deinline/inline_match.h"
#include "decompiler/deinline/proto_info.h"

namespace mordwyn::testing {

using namespace decompiler;

// Old position (or -1 for a window) of every new instruction; the new start
// of every window (by its startPC) and of every old instruction.
struct RewriteLayout {
  // The keys are the positions of kept instructions, the start of each window and the end of the
  // code. Positions further inside a window have no entry, which is how a jump into one is
  // noticed.
  std::map<int, int> oldToNew;
  // Stays false on each early return. At the end it is set from the state of the whole running
  // test, so a failure before this check makes it false too.
  bool ok = false;
};

// Walks both codes in step, i over the old instructions and j over the new ones. A window takes
// one call sequence from the new code and moves i to its exit; anything else must pair up one to
// one. Jumps are checked afterwards, since a forward target has no new position during the walk.
// The matches must belong to this prototype, as they are found by startPC alone.
inline RewriteLayout checkRewrite(const bytecode::Proto& before, const bytecode::Proto& after, const std::vector<deinline::InlineMatch>& matches,
                                  bool roblox) {
  RewriteLayout layout;
  auto oldDec = bytecode::decodeInstructions(roblox, before);
  auto newDec = bytecode::decodeInstructions(roblox, after);
  EXPECT_TRUE(oldDec.ok());
  EXPECT_TRUE(newDec.ok());
  // EXPECT does not stop the function, so it has to leave here before the missing decodings are
  // used.
  if (!oldDec.ok() || !newDec.ok()) return layout;
  const auto& oldOrder = oldDec->order;
  const auto& newOrder = newDec->order;
  std::map<int, const deinline::InlineMatch*> byStart;
  for (const auto& m : matches) byStart[m.startPC] = &m;
  std::size_t j = 0;
  std::size_t i = 0;
  while (i < oldOrder.size()) {
    const int p = oldOrder[i];
    // An old CAPTURE is paired before any added one is skipped, so added CAPTUREs have to come
    // after the original ones of the same closure.
    const bytecode::Instruction& o = oldDec->insts.at(p);
    // Skip added CAPTUREs.
    while (j < newOrder.size() && newDec->insts.at(newOrder[j]).op == bytecode::op::CAPTURE && o.op != bytecode::op::CAPTURE) ++j;
    if (j >= newOrder.size()) {
      ADD_FAILURE() << "rewritten code ends early at old position " << p;
      return layout;
    }
    const auto w = byStart.find(p);
    if (w != byStart.end()) {
      const deinline::InlineMatch& m = *w->second;
      layout.oldToNew[p] = newOrder[j];
      // The call sequence starts at the first register past the old frame, where it can't
      // overwrite a live value.
      const int base = before.stackSize;
      const bytecode::Instruction& load = newDec->insts.at(newOrder[j]);
      // The closure comes from a register or, when the caller holds it as an upvalue, through
      // GETUPVAL.
      EXPECT_TRUE((load.op == bytecode::op::MOVE || load.op == bytecode::op::GETUPVAL) && load.a == base) << "closure load at " << p;
      ++j;
      while (j < newOrder.size() && newDec->insts.at(newOrder[j]).op != bytecode::op::CALL) {
        EXPECT_GT(newDec->insts.at(newOrder[j]).a, base) << "argument load at " << p;
        ++j;
      }
      if (j >= newOrder.size()) {
        ADD_FAILURE() << "no CALL for the window at " << p;
        return layout;
      }
      const bytecode::Instruction& call = newDec->insts.at(newOrder[j]);
      EXPECT_EQ(call.a, base);
      // Trailing nil arguments may be left out, so the call can pass fewer than the match lists:
      // four arguments that end in two nils give B = 3.
      EXPECT_LE(call.b - 1, static_cast<int>(m.paramArgs.size()));
      EXPECT_EQ(call.c, m.nrets + 1);
      ++j;
      if (m.nrets == 1 && m.destReg >= 0) {
        EXPECT_LT(j, newOrder.size());
        if (j >= newOrder.size()) return layout;
        const bytecode::Instruction& mv = newDec->insts.at(newOrder[j]);
        EXPECT_TRUE(mv.op == bytecode::op::MOVE && mv.a == m.destReg && mv.b == base) << "result move at " << p;
        ++j;
      }
      const int resume = m.exitPC;
      while (i < oldOrder.size() && oldOrder[i] < resume) ++i;
      continue;
    }
    const bytecode::Instruction& n = newDec->insts.at(newOrder[j]);
    // Operands are not compared here, because jump offsets and skips change when code moves.
    EXPECT_EQ(n.op, o.op) << "old position " << p;
    if (n.op != o.op) return layout;
    layout.oldToNew[p] = newOrder[j];
    ++i;
    ++j;
  }
  while (j < newOrder.size() && newDec->insts.at(newOrder[j]).op == bytecode::op::CAPTURE) ++j;
  EXPECT_EQ(j, newOrder.size()) << "rewritten code has extra instructions";
  // A jump or a range may point just past the last instruction, so the end needs an entry as well.
  layout.oldToNew[static_cast<int>(before.code.size())] = static_cast<int>(after.code.size());

  // Every copied jump and skip keeps its target.
  for (const auto& [oldPC, newPC] : layout.oldToNew) {
    if (byStart.count(oldPC) || static_cast<std::size_t>(oldPC) >= before.code.size()) continue;
    const bytecode::Instruction& o = oldDec->insts.at(oldPC);
    const bytecode::Instruction& n = newDec->insts.at(newPC);
    std::optional<int> ot = deinline::encodedJumpTarget(before, o);
    std::optional<int> nt = deinline::encodedJumpTarget(after, n);
    // The skip of a LOADB is not an encoded jump offset but a count in C from the next
    // instruction, so its target is worked out by hand on both sides.
    if (!ot && o.op == bytecode::op::LOADB && o.c != 0) {
      ot = o.nextPC + o.c;
      nt = n.nextPC + n.c;
    }
    if (!ot) continue;
    const auto expected = layout.oldToNew.find(*ot);
    EXPECT_TRUE(expected != layout.oldToNew.end()) << "jump at " << oldPC << " into a window";
    if (expected != layout.oldToNew.end()) {
      EXPECT_EQ(*nt, expected->second) << "jump at old " << oldPC;
    }
  }
  EXPECT_GE(after.stackSize, before.stackSize);
  // A line table has one entry for each code word, and a prototype without one must not gain one.
  EXPECT_EQ(after.lineInfo.size(), before.lineInfo.empty() ? 0 : after.code.size());
  layout.ok = !::testing::Test::HasFailure();
  return layout;
}

}  // namespace mordwyn::testing
