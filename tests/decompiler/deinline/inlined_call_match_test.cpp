// The body matcher on hand-written copies: register correspondence that must
// stay one-to-one, and parameters that must come from outside the window.
#include <gtest/gtest.h>

#include <vector>

#include "deinline_code.h"
#include "decompiler/deinline/inlined_call_match.h"

namespace mordwyn::decompiler::deinline {
namespace {

using namespace mordwyn::testing;

std::optional<InlineMatch> matchOn(std::vector<std::uint32_t> calleeCode, int params,
                                   std::vector<std::uint32_t> callerCode) {
  bytecode::Proto callee = proto(std::move(calleeCode), 8, params);
  callee.constants = {num(1)};
  callee.lineDefined = 1;
  callee.lineInfo.assign(callee.code.size(), 2);
  bytecode::Proto caller = proto(std::move(callerCode), 8, 2);
  caller.constants = {num(1)};
  caller.lineInfo.assign(caller.code.size(), 2);
  const bytecode::Bytecode bc = bytecodeOf({callee, caller});
  const auto infos = analyzeForDeinlineWithDecoded(bc, false, bytecode::DecodedProgram{});
  if (!infos) throw std::runtime_error("analysis failed");
  return matchInlinedCall(bc, *infos, 1, 0, 0);
}

TEST(InlinedCallMatch, RegisterCorrespondence) {
  // f(a, b): local t = a + 1; return t * b
  const std::vector<std::uint32_t> twoParams = {abc(bytecode::op::ADDK, 2, 0, 0), abc(bytecode::op::MUL, 3, 2, 1), abc(bytecode::op::RETURN, 3, 2)};
  // f(a): local t = a + 1; return t * a
  const std::vector<std::uint32_t> oneParam = {abc(bytecode::op::ADDK, 1, 0, 0), abc(bytecode::op::MUL, 2, 1, 0), abc(bytecode::op::RETURN, 2, 2)};

  const auto copy = matchOn(twoParams, 2, {abc(bytecode::op::ADDK, 4, 0, 0), abc(bytecode::op::MUL, 5, 4, 1), abc(bytecode::op::RETURN, 5, 2)});
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->paramArgs[0].reg, 0);
  EXPECT_EQ(copy->paramArgs[1].reg, 1);
  EXPECT_EQ(copy->destReg, 5);
  EXPECT_EQ(copy->exitPC, 2);

  // b would be the register the copy itself just wrote: no value reached it from outside.
  EXPECT_FALSE(matchOn(twoParams, 2, {abc(bytecode::op::ADDK, 4, 0, 0), abc(bytecode::op::MUL, 5, 4, 4), abc(bytecode::op::RETURN, 5, 2)}));
  // x = x + 1; return x * x overwrites the register a stood for, so the
  // second read of a is not a read of the argument.
  EXPECT_FALSE(matchOn(oneParam, 1, {abc(bytecode::op::ADDK, 0, 0, 0), abc(bytecode::op::MUL, 1, 0, 0), abc(bytecode::op::RETURN, 1, 2)}));
  // The genuine copy of f(a) does match.
  EXPECT_TRUE(matchOn(oneParam, 1, {abc(bytecode::op::ADDK, 3, 0, 0), abc(bytecode::op::MUL, 4, 3, 0), abc(bytecode::op::RETURN, 4, 2)}));
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline
