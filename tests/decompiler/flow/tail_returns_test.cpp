/*
 * Tests the pass that replaces the RETURN at the end of a guarded branch with a JUMP to a later
 * RETURN of the same values. Small programs are written as code words, decoded, rewritten in place
 * and listed as text, so a refusal shows as an unchanged RETURN. Many refusals sit beside a nearly
 * identical program that is rewritten, which ties the result to one rule. The last part runs real
 * bytecode in both encodings and compares the instructions before and after. In the comments, R is
 * the RETURN to be replaced, E0 the position right after it, P the later RETURN, and w and Q the
 * instructions before R and P.
 */
#include "decompiler/flow/tail_returns.h"

#include <gtest/gtest.h>

#include <string>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "facts_code.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::flow {
namespace {

using testing::abc;
using testing::ad;

// Code words, their source lines (0 = use 1 for every word) and the
// parameter count; `run` decodes, unthreads and lists the result.
struct Program {
  bytecode::Proto proto;
  Program(std::vector<std::uint32_t> code, std::vector<std::int64_t> lines = {}, int params = 0) {
    proto.code = std::move(code);
    // The size comes from proto.code because code has already been moved from. With one shared
    // line for all words, the line rules do not interfere unless a test passes lines of its own.
    proto.lineInfo = lines.empty() ? std::vector<std::int64_t>(proto.code.size(), 1) : std::move(lines);
    proto.parameters = params;
    proto.stackSize = 8;
  }
  // "pc:NAME" per instruction, with D for jumps.
  std::string run() const {
    // Decoding starts afresh from the words and the rewrite touches only the decoded copy, so a
    // Program can be run again with the same result.
    auto d = bytecode::decodeInstructions(false, proto);
    EXPECT_TRUE(d.ok());
    unthreadTailReturns(d->insts, d->order, proto, false);
    std::string out;
    for (const auto& e : d->insts) {
      out += std::to_string(e.first) + ":" + std::string(e.second.name);
      if (e.second.op == bytecode::op::JUMP) out += "(" + std::to_string(e.second.d) + ")";
      out += " ";
    }
    return out;
  }
};

// The test at 0 jumps to 0 + 1 + 2 = 3, so the branch is 1 to 2, R is 2, E0 is 3 and P is 4. The
// new jump has D = 4 - 2 - 1 = 1.
const std::vector<std::uint32_t> kPlain = {
    ad(bytecode::op::JUMPIFNOT, 0, 2),    // 0: -> 3
    abc(bytecode::op::CALL, 1, 1, 1),     // 1
    abc(bytecode::op::RETURN, 0, 1),      // 2: the repeat
    abc(bytecode::op::CALL, 1, 1, 1),     // 3
    abc(bytecode::op::RETURN, 0, 1),      // 4
};

TEST(TailReturns, PlainReturnBecomesAJumpToTheLastOne) {
  EXPECT_EQ(Program(kPlain).run(), "0:JUMPIFNOT 1:CALL 2:JUMP(1) 3:CALL 4:RETURN ");
  EXPECT_EQ(Program(kPlain, {1, 2, 3, 3, 3}).run(), "0:JUMPIFNOT 1:CALL 2:RETURN 3:CALL 4:RETURN ")
      << "the RETURN on another line than the call before it";
  EXPECT_EQ(Program(kPlain, {1, 2, 0, 3, 3}).run(), "0:JUMPIFNOT 1:CALL 2:RETURN 3:CALL 4:RETURN ")
      << "no recorded line";
}

// The pass needs a source line for each code word: an empty list, or one that is a single entry
// short, turns it off for the whole function.
TEST(TailReturns, FunctionsThatAreLeftAlone) {
  Program noLines(kPlain);
  noLines.proto.lineInfo.clear();
  EXPECT_EQ(noLines.run(), "0:JUMPIFNOT 1:CALL 2:RETURN 3:CALL 4:RETURN ");
  Program shortLines(kPlain);
  shortLines.proto.lineInfo.pop_back();
  EXPECT_EQ(shortLines.run(), "0:JUMPIFNOT 1:CALL 2:RETURN 3:CALL 4:RETURN ");
  // The test jumps to 1, the only RETURN, so there is no later one to merge with.
  EXPECT_EQ(Program({ad(bytecode::op::JUMPIFNOT, 0, 0), abc(bytecode::op::RETURN, 0, 1)}).run(), "0:JUMPIFNOT 1:RETURN ");
  // An identical RETURN right at E0: the final RETURN is P = E0.
  EXPECT_EQ(Program({ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)})
                .run(),
            "0:JUMPIFNOT 1:CALL 2:RETURN 3:RETURN ");
}

// When the rewrite happens, CLOSEUPVALS stays where it is and only the RETURN behind it becomes a
// JUMP. With a value return, w must write the returned register, and CLOSEUPVALS writes none. The
// second program passes one parameter, so that register 1 is not refused for being a parameter.
TEST(TailReturns, CloseUpvalsBeforeTheReturn) {
  // Stepped over before a plain return...
  EXPECT_EQ(Program({ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::CLOSEUPVALS, 1), abc(bytecode::op::RETURN, 0, 1),
                     abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)})
                .run(),
            "0:JUMPIFNOT 1:CALL 2:CLOSEUPVALS 3:JUMP(1) 4:CALL 5:RETURN ");
  // ...but it keeps a value return.
  EXPECT_EQ(Program({ad(bytecode::op::JUMPIFNOT, 0, 3), ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::CLOSEUPVALS, 2), abc(bytecode::op::RETURN, 1, 2),
                     ad(bytecode::op::LOADN, 1, 6), abc(bytecode::op::RETURN, 1, 2)},
                    {}, 1)
                .run(),
            "0:JUMPIFNOT 1:LOADN 2:CLOSEUPVALS 3:RETURN 4:LOADN 5:RETURN ");
}

// RETURN with B = 2 returns the one value in A. The first program meets all the conditions, and
// the ones after it each break one: the register w writes, the parameter count, the register Q
// writes, the lines. Parameters fill the registers from 0, so with one parameter register 1 is
// free, and with two it is a parameter.
TEST(TailReturns, ValueReturns) {
  auto code = [](int branchReg, int returned, int laterWrite) {
    return std::vector<std::uint32_t>{
        ad(bytecode::op::JUMPIFNOT, 0, 2),             // 0: -> 3
        ad(bytecode::op::LOADN, branchReg, 5),         // 1: w
        abc(bytecode::op::RETURN, returned, 2),        // 2
        ad(bytecode::op::LOADN, laterWrite, 6),        // 3: Q
        abc(bytecode::op::RETURN, returned, 2),        // 4
    };
  };
  EXPECT_EQ(Program(code(1, 1, 1), {}, 1).run(), "0:JUMPIFNOT 1:LOADN 2:JUMP(1) 3:LOADN 4:RETURN ");
  EXPECT_EQ(Program(code(2, 1, 1), {}, 1).run(), "0:JUMPIFNOT 1:LOADN 2:RETURN 3:LOADN 4:RETURN ")
      << "the branch's last instruction does not write the returned register";
  EXPECT_EQ(Program(code(1, 1, 1), {}, 2).run(), "0:JUMPIFNOT 1:LOADN 2:RETURN 3:LOADN 4:RETURN ")
      << "the returned register is a parameter";
  EXPECT_EQ(Program(code(1, 1, 2), {}, 1).run(), "0:JUMPIFNOT 1:LOADN 2:RETURN 3:LOADN 4:RETURN ")
      << "the instruction before the later RETURN does not write the register";
  EXPECT_EQ(Program(code(1, 1, 1), {1, 1, 1, 2, 2}, 1).run(), "0:JUMPIFNOT 1:LOADN 2:RETURN 3:LOADN 4:RETURN ")
      << "lines of R, the guard and P differ and neither end is a MOVE";
  // A MOVE into the returned register lifts that line rule.
  const std::vector<std::uint32_t> moved = {ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::RETURN, 1, 2),
                                            ad(bytecode::op::LOADN, 1, 6), abc(bytecode::op::RETURN, 1, 2)};
  // The lines are those of the refused program above: the guard and R on 1, P on 2. Only w has
  // changed, from LOADN to MOVE.
  EXPECT_EQ(Program(moved, {1, 1, 1, 2, 2}, 1).run(), "0:JUMPIFNOT 1:MOVE 2:JUMP(1) 3:LOADN 4:RETURN ");
  // A call whose results are not kept, between E0 and P, is a barrier.
  const std::vector<std::uint32_t> barrier = {ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::RETURN, 1, 2),
                                              abc(bytecode::op::CALL, 2, 1, 1),  ad(bytecode::op::LOADN, 1, 6), abc(bytecode::op::RETURN, 1, 2)};
  EXPECT_EQ(Program(barrier, {}, 1).run(), "0:JUMPIFNOT 1:LOADN 2:RETURN 3:CALL 4:LOADN 5:RETURN ");
}

// What is reachable from E0 must run forward to P and end there alone, and jumps from outside must
// not land where they would upset that. For instance, a JUMPIF at 3 with D = -4 goes back to 0,
// below E0 = 3, and one with D = 40 goes to 44, where there is no instruction.
TEST(TailReturns, RegionAndLoopRules) {
  struct Row {
    const char* why;
    std::vector<std::uint32_t> code;
    std::string want;
  };
  // In the loop row FORNPREP at 0 and FORNLOOP at 5 enclose R at 3, while P at 7 is outside. Its
  // partner puts NOPs in those two places, which keeps the positions equal, and gets D = 7 - 3 - 1
  // = 3. The outer test at 0 is refused with D = 4, landing on 5 between E0 and P, but accepted
  // with D = 5, landing on P itself at 6. With several repeats both jumps go straight to 7: 2 + 1
  // + 4 and 5 + 1 + 1.
  const Row rows[] = {
      {"a return with other operands after the branch",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1), ad(bytecode::op::JUMPIF, 0, 1),
        abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 2)},
       "0:JUMPIFNOT 1:CALL 2:RETURN 3:JUMPIF 4:RETURN 5:RETURN "},
      {"a backward jump to below E0",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1), ad(bytecode::op::JUMPIF, 0, -4),
        abc(bytecode::op::RETURN, 0, 1)},
       "0:JUMPIFNOT 1:CALL 2:RETURN 3:JUMPIF 4:RETURN "},
      {"a jump into the middle of nowhere",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1), ad(bytecode::op::JUMPIF, 0, 40),
        abc(bytecode::op::RETURN, 0, 1)},
       "0:JUMPIFNOT 1:CALL 2:RETURN 3:JUMPIF 4:RETURN "},
      {"a second jump from before the branch to the RETURN itself",
       {ad(bytecode::op::JUMPIF, 0, 2), ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1),
        abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)},
       "0:JUMPIF 1:JUMPIFNOT 2:CALL 3:RETURN 4:CALL 5:RETURN "},
      {"a candidate inside a loop whose later RETURN lies outside",
       {ad(bytecode::op::FORNPREP, 1, 5), ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1),
        ad(bytecode::op::JUMP, 0, 1), ad(bytecode::op::FORNLOOP, 1, -5), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)},
       "0:FORNPREP 1:JUMPIFNOT 2:CALL 3:RETURN 4:JUMP(1) 5:FORNLOOP 6:CALL 7:RETURN "},
      {"the same without the loop",
       {abc(bytecode::op::NOP, 0), ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1), ad(bytecode::op::JUMP, 0, 1),
        abc(bytecode::op::NOP, 0), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)},
       "0:NOP 1:JUMPIFNOT 2:CALL 3:JUMP(3) 4:JUMP(1) 5:NOP 6:CALL 7:RETURN "},
      {"an outer test that lands inside the walked region",
       {ad(bytecode::op::JUMPIFNOT, 0, 4), ad(bytecode::op::JUMPIFNOT, 1, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1),
        abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)},
       "0:JUMPIFNOT 1:JUMPIFNOT 2:CALL 3:RETURN 4:CALL 5:CALL 6:RETURN "},
      {"an outer test that lands on the final RETURN",
       {ad(bytecode::op::JUMPIFNOT, 0, 5), ad(bytecode::op::JUMPIFNOT, 1, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1),
        abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)},
       "0:JUMPIFNOT 1:JUMPIFNOT 2:CALL 3:JUMP(2) 4:CALL 5:CALL 6:RETURN "},
      {"a value return with a jump from before the guard into the code after the branch",
       {ad(bytecode::op::JUMPIF, 0, 3), ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::RETURN, 1, 2),
        ad(bytecode::op::LOADN, 1, 6), abc(bytecode::op::RETURN, 1, 2)},
       "0:JUMPIF 1:JUMPIFNOT 2:LOADN 3:RETURN 4:LOADN 5:RETURN "},
      {"the same value return without that jump",
       {abc(bytecode::op::NOP, 0), ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::RETURN, 1, 2), ad(bytecode::op::LOADN, 1, 6),
        abc(bytecode::op::RETURN, 1, 2)},
       "0:NOP 1:JUMPIFNOT 2:LOADN 3:JUMP(1) 4:LOADN 5:RETURN "},
      {"several repeats, from the last towards the first",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1), ad(bytecode::op::JUMPIFNOT, 0, 2),
        abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)},
       "0:JUMPIFNOT 1:CALL 2:JUMP(4) 3:JUMPIFNOT 4:CALL 5:JUMP(1) 6:CALL 7:RETURN "},
  };
  // These rows use the default single line and no parameters, so neither the line rules nor the
  // parameter rule can cause a refusal, and register 1 is free to be returned.
  for (const auto& r : rows) EXPECT_EQ(Program(r.code).run(), r.want) << r.why;
}

TEST(TailReturns, TheBranchMustEndContiguouslyInTheReturn) {
  // Decoded from the same words, but with the word at 2 left without an
  // instruction (as rewritten code may be): the CALL at 1 no longer ends
  // where the RETURN at 3 begins.
  Program p({ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::NOP, 0), abc(bytecode::op::RETURN, 0, 1),
             abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)});
  auto d = bytecode::decodeInstructions(false, p.proto);
  ASSERT_TRUE(d.ok());
  // The round without a gap is the control: the list is rebuilt by hand there too and must still
  // give a JUMP, so the refusal in the other round comes from the missing instruction alone.
  for (bool gap : {false, true}) {
    bytecode::InstructionMap insts;
    std::vector<int> order;
    for (const auto& e : d->insts) {
      // The position is left out of both the map and the order, so that the order names no
      // instruction the map lacks. The CALL at 1 then has 2 as its next position, while R starts
      // at 3.
      if (gap && e.first == 2) continue;
      insts.append(e.second);
      order.push_back(e.first);
    }
    unthreadTailReturns(insts, order, p.proto, false);
    EXPECT_EQ(insts.at(3).op, gap ? bytecode::op::RETURN : bytecode::op::JUMP) << gap;
  }
}

// D is a signed 16-bit field, so 32767 is the longest forward jump. P lies at gap + 3 and R at 2,
// which makes D = (gap + 3) - 2 - 1 = gap: the first round just fits and the second is one too
// far.
TEST(TailReturns, TheJumpMustFitSixteenBits) {
  for (int gap : {32767, 32768}) {
    // 0: test -> 3; 1: CALL; 2: RETURN; then CALLs up to P = 2 + gap + 1.
    std::vector<std::uint32_t> code = {ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)};
    while (static_cast<int>(code.size()) < 2 + gap + 1) code.push_back(abc(bytecode::op::CALL, 1, 1, 1));
    // The loop stops once the size equals 2 + gap + 1, so this RETURN lands exactly at P.
    code.push_back(abc(bytecode::op::RETURN, 0, 1));
    Program p(code);
    auto d = bytecode::decodeInstructions(false, p.proto);
    ASSERT_TRUE(d.ok());
    unthreadTailReturns(d->insts, d->order, p.proto, false);
    EXPECT_EQ(d->insts.at(2).op, gap == 32767 ? bytecode::op::JUMP : bytecode::op::RETURN) << gap;
  }
}

// Over real compiler output: every rewrite turns a RETURN of no value or one
// value into a JUMP to a later RETURN of the same values; nothing else changes.
// Both encodings of the same program rewrite the same RETURNs.
std::string checkFile(const std::filesystem::path& path, bool roblox, int& rewrites) {
  const auto bytes = testing::readFile(path);
  auto bc = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
  EXPECT_TRUE(bc.ok()) << path;
  if (!bc.ok()) return {};
  // Collects "function:pc" for each changed instruction. The text holds no opcode bytes or file
  // names, so the results for the two encodings of a program can be compared directly.
  std::string summary;
  for (std::size_t i = 0; i < bc->protos.size(); ++i) {
    const bytecode::Proto& proto = bc->protos[i];
    auto d = bytecode::decodeInstructions(roblox, proto);
    EXPECT_TRUE(d.ok()) << path << " function " << i;
    if (!d.ok()) continue;
    // The pass changes the instructions in place, so the state before it has to be copied first.
    const bytecode::InstructionMap before = d->insts;
    unthreadTailReturns(d->insts, d->order, proto, roblox);
    EXPECT_EQ(d->insts.size(), before.size());
    for (int pc : d->order) {
      const bytecode::Instruction& was = before.at(pc);
      const bytecode::Instruction& now = d->insts.at(pc);
      // Equal opcode and D count as unchanged; the checks below apply only to the instructions
      // that differ.
      if (was.op == now.op && was.d == now.d) continue;
      ++rewrites;
      summary += std::to_string(i) + ":" + std::to_string(pc) + " ";
      EXPECT_EQ(was.op, bytecode::op::RETURN) << path << " " << pc;
      // B is the number of returned values plus one: 1 returns nothing and 2 returns one value.
      // Open and longer returns must be left alone.
      EXPECT_TRUE(was.b == 1 || was.b == 2) << path << " " << pc;
      EXPECT_EQ(now.op, bytecode::op::JUMP);
      EXPECT_EQ(now.name, "JUMP");
      // The JUMP takes the place of a one-word RETURN, so the position after it must not move.
      EXPECT_EQ(now.nextPC, was.nextPC);
      EXPECT_EQ(now.a, 0);
      EXPECT_EQ(now.aux, 0u);
      const int target = pc + now.d + 1;
      EXPECT_GT(target, pc) << path;
      // The target is looked up in the copy, to show that it was a RETURN before the pass ran and
      // not something the pass made.
      const bytecode::Instruction* p = before.get(target);
      EXPECT_NE(p, nullptr) << path << " " << pc;
      if (p == nullptr) continue;
      EXPECT_EQ(p->op, bytecode::op::RETURN) << path << " " << pc;
      EXPECT_EQ(p->b, was.b) << path << " " << pc;
      // The register matters only if a value is returned; with B = 1 the two RETURNs may differ in
      // A.
      if (was.b == 2) {
        EXPECT_EQ(p->a, was.a) << path << " " << pc;
      }
      // Looked up after the pass: the target must still be a RETURN, so a rewritten jump never
      // lands on another rewritten one.
      EXPECT_EQ(d->insts.at(target).op, bytecode::op::RETURN) << "the final RETURN stays";
    }
  }
  return summary;
}

TEST(TailReturns, FixturesOnlyMergeIdenticalReturns) {
  int rewrites = 0, files = 0;
  for (const auto& path : testing::dataFiles("luau/bytecode", ".luauc")) {
    ++files;
    const std::string standard = checkFile(path, false, rewrites);
    const auto twin = testing::dataPath("luau/roblox") / path.filename();
    if (std::filesystem::exists(twin)) {
      // The twin's rewrites go to a separate counter, so the total below counts the standard files
      // only. A file without a twin is still checked by itself.
      int ignored = 0;
      EXPECT_EQ(checkFile(twin, true, ignored), standard) << twin;
    }
  }
  // The lower bounds keep the test from passing on an empty folder or on fixtures in which nothing
  // is rewritten.
  EXPECT_GT(files, 100);
  EXPECT_GT(rewrites, 0) << "the fixtures hold branches that end in a repeated RETURN";
}

}  // namespace
}  // namespace mordwyn::decompiler::flow
