/*
 * Checks how a closure instruction is tied to the function it creates and to the CAPTURE words
 * after it. Both tests use the small program built by family(); each case encodes a few words,
 * decodes them and passes on the first instruction. childProto() turns it into a prototype index,
 * while captures() reads one CAPTURE per upvalue of that child and reports where the code goes on.
 * Failures are compared by error kind and exact message.
 */
#include "decompiler/flow/closure_captures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "facts_code.h"

namespace mordwyn::decompiler::flow {
namespace {

using testing::abc;
using testing::ad;

// Parent 0 (5 registers, 1 upvalue) with children 1 (2 upvalues), 2 (1 upvalue),
// 3 (none) and an out-of-range child entry.
bytecode::Bytecode family() {
  bytecode::Bytecode bc;
  // The list gets its full size before a reference to the parent is taken, since a later resize
  // could move the elements and leave it dangling.
  bc.protos.resize(4);
  bytecode::Proto& parent = bc.protos[0];
  parent.stackSize = 5;
  parent.upvalues = 1;
  parent.children = {1, 2, 3, 99};
  // Prototypes run from 0 to 3, so the closure constants 4 and -1 miss the range by one on either
  // side. The number at index 0 is a constant of the wrong kind.
  parent.constants = {bytecode::NumberConstant{1}, bytecode::ClosureConstant{2}, bytecode::ClosureConstant{4}, bytecode::ClosureConstant{-1},
                      bytecode::ClosureConstant{3}};
  bc.protos[1].upvalues = 2;
  bc.protos[2].upvalues = 1;
  return bc;
}

TEST(ChildProto, ResolvesAndChecksEveryIndex) {
  bytecode::Bytecode bc = family();
  const bytecode::Proto& parent = bc.protos[0];
  struct Case {
    std::uint32_t word;
    int want;
    const char* error;
  };
  // NEWCLOSURE looks its operand up in the parent's children and DUPCLOSURE in its constants; the
  // prototype number found there is checked in a second step. So NEWCLOSURE 3 finds the entry 99
  // and fails on the prototype index, while 4 is past the four children and fails on the child
  // index.
  const Case cases[] = {
      {ad(bytecode::op::NEWCLOSURE, 0, 0), 1, nullptr},
      {ad(bytecode::op::NEWCLOSURE, 0, 2), 3, nullptr},
      {ad(bytecode::op::NEWCLOSURE, 0, 3), 0, "Invalid closure prototype index"},
      {ad(bytecode::op::NEWCLOSURE, 0, 4), 0, "Invalid child closure index"},
      {ad(bytecode::op::NEWCLOSURE, 0, -1), 0, "Invalid child closure index"},
      {ad(bytecode::op::DUPCLOSURE, 0, 1), 2, nullptr},
      {ad(bytecode::op::DUPCLOSURE, 0, 0), 0, "Invalid closure constant"},
      {ad(bytecode::op::DUPCLOSURE, 0, 2), 0, "Invalid closure prototype index"},
      {ad(bytecode::op::DUPCLOSURE, 0, 3), 0, "Invalid closure prototype index"},
      {ad(bytecode::op::DUPCLOSURE, 0, 5), 0, "Invalid constant index 5"},
      {ad(bytecode::op::DUPCLOSURE, 0, -3), 0, "Invalid constant index -3"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint32_t> code{c.word};
    auto decoded = bytecode::decodeInstructions(false, code);
    ASSERT_TRUE(decoded.ok());
    auto got = childProto(bc, parent, decoded->insts.at(0));
    if (c.error == nullptr) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got.value(), c.want);
    } else {
      ASSERT_FALSE(got.ok()) << c.error;
      EXPECT_EQ(got.error().kind, ErrorKind::Decompile);
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

TEST(Captures, ReadsOneCapturePerChildUpvalue) {
  bytecode::Bytecode bc = family();
  const bytecode::Proto& parent = bc.protos[0];
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    const char* error;
    std::vector<std::pair<int, int>> kinds;  // (A, B) of the captures found
    int nextPC;
  };
  // The first field of CAPTURE is 0 or 1 for a register and 2 for an upvalue of the parent; 3 is
  // refused. Registers run from 0 to 4, so 4 passes and 5 fails. Two captures after word 0 give
  // nextPC 0 + 1 + 2 = 3, and a child without upvalues leaves the CAPTURE behind it unread, giving
  // 1.
  const Case cases[] = {
      {"two captures", {ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 0, 1), abc(bytecode::op::CAPTURE, 1, 4), abc(bytecode::op::RETURN, 0, 1)},
       nullptr, {{0, 1}, {1, 4}}, 3},
      {"enclosing upvalue", {ad(bytecode::op::DUPCLOSURE, 0, 1), abc(bytecode::op::CAPTURE, 2, 0)}, nullptr, {{2, 0}}, 2},
      {"no upvalues", {ad(bytecode::op::NEWCLOSURE, 0, 2), abc(bytecode::op::CAPTURE, 0, 1)}, nullptr, {}, 1},
      {"one capture short", {ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 0, 1), abc(bytecode::op::RETURN, 0, 1)},
       "Invalid closure capture at word 2", {}, 0},
      {"code ends", {ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 0, 1)}, "Invalid closure capture at word 2", {}, 0},
      {"capture kind 3", {ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 3, 1), abc(bytecode::op::CAPTURE, 0, 1)},
       "Invalid closure capture at word 1", {}, 0},
      {"reference capture of DUPCLOSURE", {ad(bytecode::op::DUPCLOSURE, 0, 1), abc(bytecode::op::CAPTURE, 1, 0)},
       "DUPCLOSURE cannot capture a register by reference", {}, 0},
      {"upvalue out of range", {ad(bytecode::op::DUPCLOSURE, 0, 1), abc(bytecode::op::CAPTURE, 2, 1)}, "Invalid upvalue index 1", {}, 0},
      {"register out of range", {ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 0, 1), abc(bytecode::op::CAPTURE, 1, 5)},
       "Invalid register 5 (stack size 5)", {}, 0},
      {"bad child", {ad(bytecode::op::NEWCLOSURE, 0, 7), abc(bytecode::op::CAPTURE, 0, 1)}, "Invalid child closure index", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = bytecode::decodeInstructions(false, c.code);
    ASSERT_TRUE(decoded.ok());
    auto got = captures(bc, decoded->insts, parent, decoded->insts.at(0));
    if (c.error != nullptr) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().kind, ErrorKind::Decompile);
      EXPECT_EQ(got.error().message, c.error);
      // A failed result holds no value, so the case has to end before got is dereferenced below.
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message;
    std::vector<std::pair<int, int>> kinds;
    for (const auto& cap : got->captures) kinds.emplace_back(cap.a, cap.b);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(got->nextPC, c.nextPC);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::flow
