// The reduced liveness facts of rewritten instruction lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/flow/facts.h"
#include "facts_code.h"
#include "facts_dump.h"

namespace mordwyn::decompiler::flow {
namespace {

using testing::abc;
using testing::ad;

bytecode::DecodedInstructions decode(const std::vector<std::uint32_t>& words) {
  auto d = bytecode::decodeInstructions(false, std::span<const std::uint32_t>(words));
  if (!d.ok()) throw std::runtime_error(d.error().message);
  return std::move(d).value();
}

TEST(LivenessFacts, FillsOnlyEffectsAndLiveness) {
  // A numeric for loop whose body reads its variable and calls a closure
  // capturing register 3; the list also holds a CAPTURE no closure claims.
  const std::vector<std::uint32_t> words{ad(bytecode::op::LOADN, 0, 1),        ad(bytecode::op::LOADN, 1, 3), ad(bytecode::op::LOADN, 2, 1),
                                         ad(bytecode::op::FORNPREP, 0, 4),     abc(bytecode::op::MOVE, 3, 2), ad(bytecode::op::NEWCLOSURE, 5, 0),
                                         abc(bytecode::op::CAPTURE, 0, 3),     ad(bytecode::op::FORNLOOP, 0, -4), abc(bytecode::op::CAPTURE, 0, 1),
                                         abc(bytecode::op::RETURN, 5, 2)};
  bytecode::Proto p = testing::proto(words);
  p.children = {1};
  bytecode::Proto child = testing::proto({abc(bytecode::op::RETURN, 0, 1)});
  child.upvalues = 1;
  const bytecode::Bytecode bc = testing::bytecodeOf({p, child});
  const bytecode::DecodedInstructions d = decode(words);
  auto f = computeLivenessFacts(bc, false, 0, d.insts, d.order);
  ASSERT_TRUE(f.ok()) << f.error().message;
  const auto got = testing::dumpFacts(*f);
  EXPECT_EQ(got.at("uses"), "0:{} 1:{} 2:{} 3:{0,1,2} 4:{2} 5:{3} 6:{} 7:{} 8:{} 9:{5}");
  EXPECT_EQ(got.at("writes"), "0:{0} 1:{1} 2:{2} 3:{} 4:{3} 5:{5} 6:{} 7:{2} 8:{} 9:{}");
  // Register 5 is read by the RETURN that an empty loop reaches.
  EXPECT_EQ(got.at("liveIn"), "0:{5} 1:{0,5} 2:{0,1,5} 3:{0,1,2,5} 4:{2} 5:{3} 6:{5} 7:{5} 8:{5} 9:{5}");
  // The loop variable is killed on the latch edge, so it is not live out of the latch.
  EXPECT_EQ(got.at("liveOut"), "0:{0,5} 1:{0,1,5} 2:{0,1,2,5} 3:{5} 4:{3} 5:{5} 6:{5} 7:{5} 8:{5}");
  for (const char* field : {"successors", "preds", "joins", "closures", "latches", "touches", "refs"})
    EXPECT_TRUE(got.at(field).empty() || got.at(field) == "{}") << field << ": " << got.at(field);
  EXPECT_EQ(got.at("defUses"), "null");
  EXPECT_FALSE(f->immutableClosures.has_value());

  // The full facts reject the unclaimed CAPTURE.
  auto full = computeFacts(testing::sourceOf(bc), 0);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().message, "Orphan CAPTURE instruction");
}

TEST(LivenessFacts, Messages) {
  const bytecode::Bytecode bc = testing::bytecodeOf({testing::proto({abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)})});
  struct Case {
    std::vector<std::uint32_t> words;
    const char* message;
  };
  const Case cases[] = {
      {{}, "Empty instruction stream"},
      {{ad(bytecode::op::JUMP, 0, 2)}, "Invalid control-flow target at word 0"},
      {{ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, "Invalid child closure index"},
      {{ad(bytecode::op::JUMPIFLT, 0, 1), 200, abc(bytecode::op::RETURN, 0, 1)}, "Invalid register 200 (stack size 8)"},
  };
  for (const auto& c : cases) {
    const bytecode::DecodedInstructions d = decode(c.words);
    auto f = computeLivenessFacts(bc, false, 0, d.insts, d.order);
    ASSERT_FALSE(f.ok()) << c.message;
    EXPECT_EQ(f.error().message, c.message);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::flow
