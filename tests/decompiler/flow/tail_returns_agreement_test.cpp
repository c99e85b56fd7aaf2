// The indexed tail-return unthreading against the walking form it replaced:
// the same rewrites on every fixture function and on random functions made
// of guarded returns, loops, stray jumps and value returns.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/flow/facts_code.h"
#include "decompiler/flow/tail_returns.h"
#include "support/test_data.h"
#include "tail_returns_reference.h"

namespace mordwyn::decompiler::flow {
namespace {

using mordwyn::testing::abc;
using mordwyn::testing::ad;

// "pc:NAME(D)" for every instruction after unthreading, by either form;
// empty when the words do not decode.
std::string unthreaded(const bytecode::Proto& proto, bool roblox, bool byWalking, int* rewrites = nullptr) {
  auto d = bytecode::decodeInstructions(roblox, proto);
  if (!d.ok()) return {};
  const bytecode::InstructionMap before = d->insts;
  if (byWalking) {
    reference::unthreadTailReturnsByWalking(d->insts, d->order, proto, roblox);
  } else {
    unthreadTailReturns(d->insts, d->order, proto, roblox);
  }
  std::string out;
  for (const auto& e : d->insts) {
    out += std::to_string(e.first) + ":" + std::string(e.second.name) + "(" + std::to_string(e.second.d) + ") ";
    if (rewrites != nullptr && before.at(e.first).op != e.second.op) ++*rewrites;
  }
  return out;
}

TEST(TailReturnsAgreement, EveryFixtureFunction) {
  int functions = 0, rewrites = 0;
  for (const auto& [folder, roblox] : {std::pair{"luau/bytecode", false}, std::pair{"luau/roblox", true},
                                       std::pair{"roundtrip/bytecode", false}}) {
    for (const auto& path : testing::dataFiles(folder, ".luauc")) {
      const auto bytes = testing::readFile(path);
      auto bc = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
      if (!bc.ok()) continue;
      for (std::size_t i = 0; i < bc->protos.size(); ++i) {
        ++functions;
        EXPECT_EQ(unthreaded(bc->protos[i], roblox, false, &rewrites), unthreaded(bc->protos[i], roblox, true))
            << path << " function " << i;
      }
    }
  }
  EXPECT_GT(functions, 500);
  EXPECT_GT(rewrites, 0);
}

// Random code built from pieces that make rewrites likely: guarded returns,
// value returns, loops around them, jumps into the middle and tests that
// land anywhere, with a few source lines so the line rules pass and fail.
bytecode::Proto randomFunction(std::mt19937& rng, int pieces) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  bytecode::Proto p;
  p.stackSize = 8;
  p.parameters = pick(2);
  auto& code = p.code;
  std::vector<std::size_t> loopHeads;
  for (int k = 0; k < pieces; ++k) {
    const int reg = pick(3);
    switch (pick(12)) {
      case 0:
      case 1:
      case 2:  // if c then <w> return end
        code.push_back(ad(bytecode::op::JUMPIFNOT, pick(2), 2 + (pick(8) == 0 ? pick(3) : 0)));
        code.push_back(pick(3) == 0 ? abc(bytecode::op::MOVE, reg, pick(3)) : ad(bytecode::op::LOADN, reg, pick(9)));
        code.push_back(abc(bytecode::op::RETURN, pick(4) == 0 ? 0 : reg, 1 + pick(2)));
        break;
      case 3:  // if c then call() closeupvals return end
        code.push_back(ad(bytecode::op::JUMPIFNOT, pick(2), 3));
        code.push_back(abc(bytecode::op::CALL, 3, 1, 1));
        code.push_back(pick(2) == 0 ? abc(bytecode::op::CLOSEUPVALS, 1) : abc(bytecode::op::NOP, 0));
        code.push_back(abc(bytecode::op::RETURN, 0, 1));
        break;
      case 4:
        code.push_back(ad(bytecode::op::LOADN, reg, pick(9)));
        break;
      case 5:
        code.push_back(abc(bytecode::op::CALL, 3, 1, 1 + pick(2)));
        break;
      case 6:  // a test anywhere nearby, forward or back
        code.push_back(ad(bytecode::op::JUMPIF, pick(2), pick(24) - 8));
        break;
      case 7:
        code.push_back(pick(2) == 0 ? ad(bytecode::op::JUMP, 0, pick(10)) : abc(bytecode::op::LOADB, reg, 1, pick(3)));
        break;
      case 8:  // opens a numeric loop closed by a later piece
        loopHeads.push_back(code.size());
        code.push_back(ad(bytecode::op::FORNPREP, 4, 0));
        break;
      case 9:
        if (!loopHeads.empty()) {
          const std::size_t head = loopHeads.back();
          loopHeads.pop_back();
          const int back = static_cast<int>(head) + 1 - static_cast<int>(code.size()) - 1;
          code[head] = ad(bytecode::op::FORNPREP, 4, static_cast<int>(code.size()) - static_cast<int>(head));
          code.push_back(ad(bytecode::op::FORNLOOP, 4, back));
        } else {
          code.push_back(ad(bytecode::op::JUMPBACK, 0, -pick(static_cast<int>(code.size()) + 1) - 1));
        }
        break;
      case 10:
        code.push_back(abc(bytecode::op::RETURN, reg, 1 + pick(3)));
        break;
      default:
        code.push_back(pick(2) == 0 ? abc(bytecode::op::SETGLOBAL, reg, 0) : abc(bytecode::op::ADD, reg, reg, pick(3)));
        break;
    }
  }
  for (std::size_t head : loopHeads) code[head] = ad(bytecode::op::FORNPREP, 4, static_cast<int>(code.size()) - static_cast<int>(head));
  code.push_back(ad(bytecode::op::LOADN, pick(3), 1));
  code.push_back(abc(bytecode::op::RETURN, pick(3), 1 + pick(2)));
  const int lines = 1 + pick(3);
  for (std::size_t i = 0; i < code.size(); ++i) p.lineInfo.push_back(pick(12) == 0 ? 0 : 1 + pick(lines));
  return p;
}

TEST(TailReturnsAgreement, RandomFunctions) {
  std::mt19937 rng(16);
  int rewrites = 0;
  for (int round = 0; round < 20000; ++round) {
    const bytecode::Proto p = randomFunction(rng, round % 50 == 0 ? 400 : 2 + static_cast<int>(rng() % 40));
    const std::string walked = unthreaded(p, false, true);
    ASSERT_EQ(unthreaded(p, false, false, &rewrites), walked) << "round " << round;
  }
  EXPECT_GT(rewrites, 1000);
}

}  // namespace
}  // namespace mordwyn::decompiler::flow
