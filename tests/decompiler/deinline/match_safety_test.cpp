// The safety test on a found window: register room, jumps into or out of it,
// and registers it writes that are read after it.
#include <gtest/gtest.h>

#include <vector>

#include "deinline_code.h"
#include "decompiler/deinline/match_safety.h"

namespace mordwyn::decompiler::deinline {
namespace {

using namespace mordwyn::testing;

// Builds a two-function program per table row, describes a window in the caller by hand and checks
// whether isMatchSafe accepts it. A SafetyCase carries the caller's code, the window as the
// half-open range [startPC, exitPC) and the register figures. check() analyses both functions,
// computes liveness for the caller alone and passes both results on with the match, so no window
// search runs. Its callee is a lone return, and only the parameter count varies.
struct SafetyCase {
  const char* what;
  std::vector<std::uint32_t> caller;
  int startPC, exitPC;
  int nrets = 0;
  int destReg = -1;
  int callerFrame = 8;
  int calleeParams = 1;
  bool safe;
};

bool check(const SafetyCase& c) {
  bytecode::Proto caller = proto(c.caller, c.callerFrame);
  bytecode::Proto callee = proto({ret0()}, 4, c.calleeParams);
  const bytecode::Bytecode bc = bytecodeOf({caller, callee});
  const auto infos = analyzeForDeinlineWithDecoded(bc, false, bytecode::DecodedProgram{});
  // A failed setup throws, because gtest's fatal assertions need a function that returns void.
  if (!infos) throw std::runtime_error("analysis failed");
  auto live = flow::computeLivenessFacts(bc, false, 0, *(*infos)[0].insts, *(*infos)[0].order);
  if (!live) throw std::runtime_error(live.error().message);
  InlineMatch m;
  m.caller = 0;
  m.callee = 1;
  m.startPC = c.startPC;
  m.exitPC = c.exitPC;
  m.nrets = c.nrets;
  m.destReg = c.destReg;
  return isMatchSafe(bc, *infos, *live, m);
}

TEST(MatchSafety, Refusals) {
  // The window is [1, 4): it writes r1 to r3; the code after it reads `read`.
  auto body = [](std::uint32_t first, int read) {
    return std::vector<std::uint32_t>{first, ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 2), ad(bytecode::op::LOADN, 3, 3),
                                      abc(bytecode::op::MOVE, 4, static_cast<unsigned>(read)), abc(bytecode::op::RETURN, 4, 2)};
  };
  const auto load0 = ad(bytecode::op::LOADN, 0, 0);
  // Jump targets count from the next instruction: at pc 0, JUMP 1 lands on 2, inside the window,
  // JUMP 0 on its start and JUMP 3 on its exit at 4. For register room, 250 + 5 = 255 is refused
  // and 250 + 4 = 254 accepted. The last row's window runs to the end of the code, so no later
  // read can be what refuses it.
  const SafetyCase cases[] = {
      {"nothing read after", body(load0, 0), 1, 4, 0, -1, 8, 1, true},
      {"a written register read after", body(load0, 2), 1, 4, 0, -1, 8, 1, false},
      {"the result register read after", body(load0, 2), 1, 4, 1, 2, 8, 1, true},
      {"another register than the result", body(load0, 2), 1, 4, 1, 3, 8, 1, false},
      {"a result register without a result", body(load0, 2), 1, 4, 0, 2, 8, 1, false},
      {"a window at the end", body(load0, 2), 2, 6, 0, -1, 8, 1, true},
      {"jump from before into the window", body(ad(bytecode::op::JUMP, 0, 1), 0), 1, 4, 0, -1, 8, 1, false},
      {"jump from before to the window's start", body(ad(bytecode::op::JUMP, 0, 0), 0), 1, 4, 0, -1, 8, 1, true},
      {"jump from before past the window", body(ad(bytecode::op::JUMP, 0, 3), 0), 1, 4, 0, -1, 8, 1, true},
      {"LOADB skip into the window", body(abc(bytecode::op::LOADB, 0, 1, 1), 0), 1, 4, 0, -1, 8, 1, false},
      {"250 registers and 5 parameters", body(load0, 0), 1, 4, 0, -1, 250, 5, false},
      {"250 registers and 4 parameters", body(load0, 0), 1, 4, 0, -1, 250, 4, true},
      {"254 registers and a result", body(load0, 0), 1, 6, 1, -1, 254, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(c), c.safe);
  }
}

TEST(MatchSafety, JumpsOutOfTheWindow) {
  // A LOADB skip has no partner jump in the callee, so it must not leave the
  // window; a skip that stays inside, or lands on the exit, is fine.
  auto code = [](std::uint32_t inWindow) {
    return std::vector<std::uint32_t>{ad(bytecode::op::LOADN, 0, 0), inWindow,           ad(bytecode::op::LOADN, 2, 2),
                                      ad(bytecode::op::LOADN, 3, 3), ad(bytecode::op::LOADN, 4, 4), abc(bytecode::op::RETURN, 0, 1)};
  };
  // The LOADB sits at pc 1 and skips to 1 + 1 + C: C = 1 gives 3, C = 2 gives the exit 4, C = 3
  // gives 5. The final RETURN returns no values, so no register written in the window is read
  // after it.
  const SafetyCase cases[] = {
      {"LOADB skip inside", code(abc(bytecode::op::LOADB, 1, 1, 1)), 1, 4, 0, -1, 8, 1, true},
      {"LOADB skip to the exit", code(abc(bytecode::op::LOADB, 1, 1, 2)), 1, 4, 0, -1, 8, 1, true},
      {"LOADB skip past the exit", code(abc(bytecode::op::LOADB, 1, 1, 3)), 1, 4, 0, -1, 8, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(c), c.safe);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline
