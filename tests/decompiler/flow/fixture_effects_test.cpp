// Register effects, jump targets and closure captures over real compiler output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/flow/closure_captures.h"
#include "decompiler/flow/register_effects.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::flow {
namespace {

// Selects the instructions whose target sweep resolves through jumpTarget. The two loop-back ops
// are listed by hand beside the tables, and an op that none of these tests match skips the target
// checks and is left out of the jump count.
bool transfersControl(const bytecode::Instruction& ins) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  return t.jumpOps.contains(ins) || t.testOps.contains(ins) || t.forPrepOps.contains(ins) ||
         ins.op == bytecode::op::FORNLOOP || ins.op == bytecode::op::FORGLOOP;
}

// Passed by reference through every sweep of a test, so the totals span all files. The tests then
// demand minimum totals, since a sweep that met no closure or jump would otherwise pass without
// checking anything.
struct SweepCounts {
  int functions = 0, instructions = 0, jumps = 0, closures = 0;
};

// Checks every function of one file; failures name the file, function and position.
void sweep(const std::filesystem::path& path, bool roblox, SweepCounts& counts) {
  const auto bytes = testing::readFile(path);
  auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
  // A fatal assertion leaves only this function, so the calling loop still goes on to the next
  // file.
  ASSERT_TRUE(parsed.ok()) << path << ": " << parsed.error().message;
  const bytecode::Bytecode& bc = *parsed;
  for (std::size_t fi = 0; fi < bc.protos.size(); ++fi) {
    const bytecode::Proto& p = bc.protos[fi];
    SCOPED_TRACE(path.filename().string() + " function " + std::to_string(fi));
    auto decoded = bytecode::decodeInstructions(roblox, p);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ++counts.functions;
    // Filled in a pass of its own, keyed by the position of the closure instruction, because usage
    // below takes the whole map for each instruction.
    ClosureCaptureMap caps;
    for (int pc : decoded->order) {
      const bytecode::Instruction& ins = decoded->insts.at(pc);
      if (ins.op != bytecode::op::NEWCLOSURE && ins.op != bytecode::op::DUPCLOSURE) continue;
      auto info = captures(bc, decoded->insts, p, ins);
      ASSERT_TRUE(info.ok()) << "closure at word " << pc << ": " << info.error().message;
      // The child number indexes the file's proto table directly, not the parent's list of
      // children. One capture is required for each upvalue of that child.
      EXPECT_EQ(info->captures.size(), static_cast<std::size_t>(bc.protos[static_cast<std::size_t>(info->child)].upvalues));
      caps.emplace(pc, std::move(info).value());
      ++counts.closures;
    }
    for (int pc : decoded->order) {
      const bytecode::Instruction& ins = decoded->insts.at(pc);
      ++counts.instructions;
      auto effects = usage(caps, p.stackSize, ins);
      ASSERT_TRUE(effects.ok()) << ins.name << " at word " << pc << ": " << effects.error().message;
      // Subtracting defs from writes must leave nothing: defs may name more registers than are
      // written, but never fewer.
      EXPECT_TRUE(effects->writes.andNot(effects->defs).isZero()) << ins.name << " at word " << pc;
      // This check runs one way: each register in writes must be confirmed by insWritesReg, while
      // a register that only insWritesReg reports goes unnoticed.
      effects->writes.forEach([&](int r) { EXPECT_TRUE(insWritesReg(ins, r)) << ins.name << " at " << pc << " r" << r; });
      EXPECT_TRUE(effects->uses.andNot(maskAbove(0, p.stackSize)).isZero()) << ins.name << " at word " << pc;
      if (!transfersControl(ins)) continue;
      ++counts.jumps;
      const int target = jumpTarget(p.code, roblox, ins);
      ASSERT_GE(target, 0) << ins.name << " at word " << pc;
      // A target equal to the code size is accepted. It is the position just past the last word,
      // where no instruction can be looked up, hence the guard on the next check.
      ASSERT_LE(static_cast<std::size_t>(target), p.code.size()) << ins.name << " at word " << pc;
      if (static_cast<std::size_t>(target) < p.code.size()) {
        EXPECT_TRUE(decoded->insts.contains(target)) << ins.name << " at word " << pc << " lands inside an instruction";
      }
    }
  }
}

TEST(FixtureEffects, EveryInstructionOfEveryStandardFixture) {
  SweepCounts counts;
  const auto files = testing::dataFiles("luau/bytecode", ".luauc");
  // The exact count pins the fixture set, so adding or removing a file means changing this number.
  // An empty listing also fails here instead of passing unswept.
  ASSERT_EQ(files.size(), 499u);
  for (const auto& f : files) sweep(f, false, counts);
  for (const auto& f : testing::dataFiles("luau/versions", ".luauc")) sweep(f, false, counts);
  EXPECT_GT(counts.closures, 500);
  EXPECT_GT(counts.jumps, 5000);
}

TEST(FixtureEffects, EveryInstructionOfEveryRobloxFixture) {
  SweepCounts counts;
  const auto files = testing::dataFiles("luau/roblox", ".luauc");
  ASSERT_EQ(files.size(), 63u);
  for (const auto& f : files) sweep(f, true, counts);
  sweep(testing::dataPath("luau/extras/large_function.O1g0.roblox.luauc"), true, counts);
  EXPECT_GT(counts.closures, 50);
}

// The compiler writes "JUMP +1; JUMPX far; JUMPIFNOT back to the JUMPX" for a
// test whose target lies beyond the 16-bit range: the test must land where the
// JUMPX goes, in both encodings.
TEST(FixtureEffects, LargeFunctionTrampoline) {
  // Negative until the first encoding has stored its target; the second encoding must then reach
  // the same position.
  int wantTarget = -1;
  for (bool roblox : {false, true}) {
    SCOPED_TRACE(roblox ? "roblox" : "standard");
    const auto bytes = testing::readData(roblox ? "luau/extras/large_function.O1g0.roblox.luauc"
                                                : "luau/extras/large_function.O1g0.std.luauc");
    auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    // The long function is the first one; the main chunk only calls it.
    const bytecode::Proto& p = parsed->protos.at(0);
    // A signed 16-bit displacement reaches at most 32767 words forward, so only a longer function
    // can need the far jump.
    ASSERT_GT(p.code.size(), 32800u);
    auto decoded = bytecode::decodeInstructions(roblox, p);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    const auto& insts = decoded->insts;
    int x = -1;
    for (int pc : decoded->order)
      if (insts.at(pc).op == bytecode::op::JUMPX) {
        x = pc;
        break;
      }
    // Rejects both a missing JUMPX, where x is still -1, and one at position 0, which would leave
    // no instruction before it to look up.
    ASSERT_GE(x, 1);
    ASSERT_EQ(static_cast<int>(insts.at(x - 1).op), static_cast<int>(bytecode::op::JUMP));
    ASSERT_EQ(static_cast<int>(insts.at(x + 1).op), static_cast<int>(bytecode::op::JUMPIFNOT));
    // Displacements count from the word after the jump: the test sits at x + 1, so -2 gives x + 1
    // + 1 - 2 = x, the JUMPX itself.
    EXPECT_EQ(insts.at(x + 1).d, -2);

    // The JUMP skips over the JUMPX to the test, which is no trampoline.
    EXPECT_EQ(jumpTarget(p.code, roblox, insts.at(x - 1)), x + 1);
    const int far = jumpTarget(p.code, roblox, insts.at(x));
    EXPECT_GT(far - x, 32767);
    ASSERT_TRUE(insts.contains(far));
    EXPECT_EQ(static_cast<int>(insts.at(far).op), static_cast<int>(bytecode::op::LOADN));
    EXPECT_EQ(insts.at(far).a, 1);
    // The test's own displacement leads only to x, so getting far here shows that jumpTarget
    // follows the JUMPX it lands on.
    EXPECT_EQ(jumpTarget(p.code, roblox, insts.at(x + 1)), far);
    // Read under the other encoding the JUMPX byte is no trampoline.
    EXPECT_EQ(jumpTarget(p.code, !roblox, insts.at(x + 1)), x);
    if (wantTarget < 0) wantTarget = far;
    EXPECT_EQ(far, wantTarget);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::flow
