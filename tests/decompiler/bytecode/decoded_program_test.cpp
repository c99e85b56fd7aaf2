// One decoding of every prototype: what it keeps per prototype, when it is
// complete, and decoding a changed prototype again.
#include "decompiler/bytecode/decoded_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::bytecode {
namespace {

Bytecode withCode(const std::vector<std::vector<std::uint32_t>>& code) {
  Bytecode bc;
  for (const auto& words : code) {
    Proto p;
    p.code = words;
    bc.protos.push_back(std::move(p));
  }
  return bc;
}

TEST(DecodedProgram, KeepsEachPrototypesDecodingOrError) {
  const std::uint32_t ret = op::RETURN | (1u << 16), loadnil = op::LOADNIL;
  Bytecode bc = withCode({{loadnil, ret}, {0xEEu}, {}});
  DecodedProgram program(bc, false);
  ASSERT_EQ(program.size(), 3u);
  ASSERT_TRUE(program.find(0)->ok());
  EXPECT_EQ((*program.find(0))->order, (std::vector<int>{0, 1}));
  ASSERT_FALSE(program.find(1)->ok());
  EXPECT_EQ(program.find(1)->error().message, decodeInstructions(false, bc.protos[1]).error().message);
  EXPECT_TRUE((*program.find(2))->order.empty());
  EXPECT_EQ(program.find(-1), nullptr);
  EXPECT_EQ(program.find(3), nullptr);
  EXPECT_FALSE(program.complete());

  // A changed prototype is decoded again from its new code; others stay.
  bc.protos[1].code = {ret};
  program.redecode(bc, 1);
  program.redecode(bc, 7);  // beyond the program: nothing
  ASSERT_TRUE(program.find(1)->ok());
  EXPECT_EQ((*program.find(1))->insts.at(0).name, "RETURN");
  EXPECT_TRUE(program.complete());

  EXPECT_FALSE(DecodedProgram().complete());
  EXPECT_FALSE(DecodedProgram(Bytecode{}, false).complete());
}

TEST(DecodedProgram, DecodesInItsEncoding) {
  const Bytecode bc = withCode({{encodeRobloxOpcode(op::RETURN)}});
  DecodedProgram roblox(bc, true);
  ASSERT_TRUE(roblox.find(0)->ok());
  EXPECT_EQ((*roblox.find(0))->insts.at(0).name, "RETURN");
  EXPECT_EQ(DecodedProgram(bc, false).find(0)->ok(), decodeInstructions(false, bc.protos[0]).ok());
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode
