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
struct rewriteLayout {
  std::map<int, int> oldToNew;
  bool ok = false;
};

inline rewriteLayout checkRewrite(const Proto& before, const Proto& after, const std::vector<inlineMatch>& matches,
                                  bool roblox) {
  rewriteLayout layout;
  auto oldDec = decodeInstructions(roblox, before);
  auto newDec = decodeInstructions(roblox, after);
  EXPECT_TRUE(oldDec.ok());
  EXPECT_TRUE(newDec.ok());
  if (!oldDec.ok() || !newDec.ok()) return layout;
  const auto& oldOrder = oldDec->order;
  const auto& newOrder = newDec->order;
  std::map<int, const inlineMatch*> byStart;
  for (const auto& m : matches) byStart[m.startPC] = &m;
  std::size_t j = 0;
  std::size_t i = 0;
  while (i < oldOrder.size()) {
    const int p = oldOrder[i];
    const Instruction& o = oldDec->insts.at(p);
    // Skip added CAPTUREs.
    while (j < newOrder.size() && newDec->insts.at(newOrder[j]).Op == op::CAPTURE && o.Op != op::CAPTURE) ++j;
    if (j >= newOrder.size()) {
      ADD_FAILURE() << "rewritten code ends early at old position " << p;
      return layout;
    }
    const auto w = byStart.find(p);
    if (w != byStart.end()) {
      const inlineMatch& m = *w->second;
      layout.oldToNew[p] = newOrder[j];
      const int base = before.StackSize;
      const Instruction& load = newDec->insts.at(newOrder[j]);
      EXPECT_TRUE((load.Op == op::MOVE || load.Op == op::GETUPVAL) && load.A == base) << "closure load at " << p;
      ++j;
      while (j < newOrder.size() && newDec->insts.at(newOrder[j]).Op != op::CALL) {
        EXPECT_GT(newDec->insts.at(newOrder[j]).A, base) << "argument load at " << p;
        ++j;
      }
      if (j >= newOrder.size()) {
        ADD_FAILURE() << "no CALL for the window at " << p;
        return layout;
      }
      const Instruction& call = newDec->insts.at(newOrder[j]);
      EXPECT_EQ(call.A, base);
      EXPECT_LE(call.B - 1, static_cast<int>(m.paramArgs.size()));
      EXPECT_EQ(call.C, m.nrets + 1);
      ++j;
      if (m.nrets == 1 && m.destReg >= 0) {
        EXPECT_LT(j, newOrder.size());
        if (j >= newOrder.size()) return layout;
        const Instruction& mv = newDec->insts.at(newOrder[j]);
        EXPECT_TRUE(mv.Op == op::MOVE && mv.A == m.destReg && mv.B == base) << "result move at " << p;
        ++j;
      }
      const int resume = m.exitPC;
      while (i < oldOrder.size() && oldOrder[i] < resume) ++i;
      continue;
    }
    const Instruction& n = newDec->insts.at(newOrder[j]);
    EXPECT_EQ(n.Op, o.Op) << "old position " << p;
    if (n.Op != o.Op) return layout;
    layout.oldToNew[p] = newOrder[j];
    ++i;
    ++j;
  }
  while (j < newOrder.size() && newDec->insts.at(newOrder[j]).Op == op::CAPTURE) ++j;
  EXPECT_EQ(j, newOrder.size()) << "rewritten code has extra instructions";
  layout.oldToNew[static_cast<int>(before.Code.size())] = static_cast<int>(after.Code.size());

  // Every copied jump and skip keeps its target.
  for (const auto& [oldPC, newPC] : layout.oldToNew) {
    if (byStart.count(oldPC) || static_cast<std::size_t>(oldPC) >= before.Code.size()) continue;
    const Instruction& o = oldDec->insts.at(oldPC);
    const Instruction& n = newDec->insts.at(newPC);
    std::optional<int> ot = encodedJumpTarget(before, o);
    std::optional<int> nt = encodedJumpTarget(after, n);
    if (!ot && o.Op == op::LOADB && o.C != 0) {
      ot = o.NextPC + o.C;
      nt = n.NextPC + n.C;
    }
    if (!ot) continue;
    const auto expected = layout.oldToNew.find(*ot);
    EXPECT_TRUE(expected != layout.oldToNew.end()) << "jump at " << oldPC << " into a window";
    if (expected != layout.oldToNew.end()) {
      EXPECT_EQ(*nt, expected->second) << "jump at old " << oldPC;
    }
  }
  EXPECT_GE(after.StackSize, before.StackSize);
  EXPECT_EQ(after.LineInfo.size(), before.LineInfo.empty() ? 0 : after.Code.size());
  layout.ok = !::testing::Test::HasFailure();
  return layout;
}

}  // namespace mordwyn::testing
