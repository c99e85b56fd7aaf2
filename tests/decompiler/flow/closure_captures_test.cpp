#include "decompiler/flow/closure_captures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "facts_code.h"

namespace mordwyn::decompiler {
namespace {

using testing::abc;
using testing::ad;

// Parent 0 (5 registers, 1 upvalue) with children 1 (2 upvalues), 2 (1 upvalue),
// 3 (none) and an out-of-range child entry.
Bytecode family() {
  Bytecode bc;
  bc.Protos.resize(4);
  Proto& parent = bc.Protos[0];
  parent.StackSize = 5;
  parent.Upvalues = 1;
  parent.Children = {1, 2, 3, 99};
  parent.Constants = {NumberConstant{1}, ClosureConstant{2}, ClosureConstant{4}, ClosureConstant{-1},
                      ClosureConstant{3}};
  bc.Protos[1].Upvalues = 2;
  bc.Protos[2].Upvalues = 1;
  return bc;
}

TEST(ChildProto, ResolvesAndChecksEveryIndex) {
  Bytecode bc = family();
  const Proto& parent = bc.Protos[0];
  struct Case {
    std::uint32_t word;
    int want;
    const char* error;
  };
  const Case cases[] = {
      {ad(op::NEWCLOSURE, 0, 0), 1, nullptr},
      {ad(op::NEWCLOSURE, 0, 2), 3, nullptr},
      {ad(op::NEWCLOSURE, 0, 3), 0, "Invalid closure prototype index"},
      {ad(op::NEWCLOSURE, 0, 4), 0, "Invalid child closure index"},
      {ad(op::NEWCLOSURE, 0, -1), 0, "Invalid child closure index"},
      {ad(op::DUPCLOSURE, 0, 1), 2, nullptr},
      {ad(op::DUPCLOSURE, 0, 0), 0, "Invalid closure constant"},
      {ad(op::DUPCLOSURE, 0, 2), 0, "Invalid closure prototype index"},
      {ad(op::DUPCLOSURE, 0, 3), 0, "Invalid closure prototype index"},
      {ad(op::DUPCLOSURE, 0, 5), 0, "Invalid constant index 5"},
      {ad(op::DUPCLOSURE, 0, -3), 0, "Invalid constant index -3"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint32_t> code{c.word};
    auto decoded = decodeInstructions(false, code);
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
  Bytecode bc = family();
  const Proto& parent = bc.Protos[0];
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    const char* error;
    std::vector<std::pair<int, int>> kinds;  // (A, B) of the captures found
    int nextPC;
  };
  const Case cases[] = {
      {"two captures", {ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 0, 1), abc(op::CAPTURE, 1, 4), abc(op::RETURN, 0, 1)},
       nullptr, {{0, 1}, {1, 4}}, 3},
      {"enclosing upvalue", {ad(op::DUPCLOSURE, 0, 1), abc(op::CAPTURE, 2, 0)}, nullptr, {{2, 0}}, 2},
      {"no upvalues", {ad(op::NEWCLOSURE, 0, 2), abc(op::CAPTURE, 0, 1)}, nullptr, {}, 1},
      {"one capture short", {ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 0, 1), abc(op::RETURN, 0, 1)},
       "Invalid closure capture at word 2", {}, 0},
      {"code ends", {ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 0, 1)}, "Invalid closure capture at word 2", {}, 0},
      {"capture kind 3", {ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 3, 1), abc(op::CAPTURE, 0, 1)},
       "Invalid closure capture at word 1", {}, 0},
      {"reference capture of DUPCLOSURE", {ad(op::DUPCLOSURE, 0, 1), abc(op::CAPTURE, 1, 0)},
       "DUPCLOSURE cannot capture a register by reference", {}, 0},
      {"upvalue out of range", {ad(op::DUPCLOSURE, 0, 1), abc(op::CAPTURE, 2, 1)}, "Invalid upvalue index 1", {}, 0},
      {"register out of range", {ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 0, 1), abc(op::CAPTURE, 1, 5)},
       "Invalid register 5 (stack size 5)", {}, 0},
      {"bad child", {ad(op::NEWCLOSURE, 0, 7), abc(op::CAPTURE, 0, 1)}, "Invalid child closure index", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = decodeInstructions(false, c.code);
    ASSERT_TRUE(decoded.ok());
    auto got = captures(bc, decoded->insts, parent, decoded->insts.at(0));
    if (c.error != nullptr) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().kind, ErrorKind::Decompile);
      EXPECT_EQ(got.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message;
    std::vector<std::pair<int, int>> kinds;
    for (const auto& cap : got->captures) kinds.emplace_back(cap.A, cap.B);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(got->nextPC, c.nextPC);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler
