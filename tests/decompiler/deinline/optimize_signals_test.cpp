// The signal scan and the level decision on hand-built bytecode.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "deinline_code.h"
#include "decompiler/deinline/optimize_level.h"
#include "decompiler/deinline/optimize_signals.h"

namespace mordwyn::decompiler::deinline {
namespace {

using namespace mordwyn::testing;

// Main's constants: names for imports and globals.
std::vector<bytecode::Constant> names() {
  // The order has to match the index constants below, since instructions refer to names by
  // position. The closing number is there to be used as a name that is not a string.
  return {str("math"), str("abs"), str("next"), str("os"), str("clock"), decompiler::bytecode::ImportConstant{}, str("type"),
          str("getfenv"), str("foo"), num(1)};
}
constexpr std::uint32_t kMath = 0, kAbs = 1, kNext = 2, kOs = 3, kClock = 4, kImport = 5, kType = 6, kGetfenv = 7,
                        kFoo = 8, kNumber = 9;

bytecode::Proto mainWith(std::vector<std::uint32_t> words) {
  bytecode::Proto p = proto(std::move(words), 8);
  // The scripts index into this table, so a main built without it would have names that point
  // nowhere.
  p.constants = names();
  return p;
}

// A child without upvalues that main creates with NEWCLOSURE child 0.
bytecode::Proto leaf(int upvalues = 0) {
  // The upvalue count is what the creating function must supply, with one CAPTURE after the
  // NEWCLOSURE for each upvalue.
  bytecode::Proto p = proto({ret0()}, 2);
  p.upvalues = upvalues;
  return p;
}

bytecode::Bytecode withChild(bytecode::Proto main, bytecode::Proto child) {
  // Child 0 of main is function 1 of the bytecode, so NEWCLOSURE with operand 0 creates the child
  // passed here.
  main.children = {1};
  return bytecodeOf({std::move(main), std::move(child)});
}

// The signals of a bytecode that decodes completely.
OptimizeSignals scan(const bytecode::Bytecode& bc) {
  const std::optional<OptimizeSignals> s = scanOptimizeSignals(bc, bytecode::DecodedProgram(bc, false));
  // A non-fatal check, since this function returns a value. If the scan fails, the default signals
  // are returned and the caller's own checks still run.
  EXPECT_TRUE(s.has_value());
  return s.value_or(OptimizeSignals{});
}

// The signal is a builtin, loaded by import or by global name, that a plain call then reaches
// without a fast call. The load and the call must lie in one straight run of code, with the
// function register untouched between them.
TEST(OptimizeSignals, BuiltinCallsThroughPlainCall) {
  // Register 0 receives math.abs, register 1 the argument, and the call takes one argument and
  // returns one result. The rows below disturb this sequence in one place at a time.
  const auto absImport = getImport(0, kImport, {kMath, kAbs});
  const auto arg = w(ad(bytecode::op::LOADN, 1, 3));
  const auto call = w(abc(bytecode::op::CALL, 0, 2, 2));
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    bool signal;
  };
  // A JUMP with offset 0 only falls through but still breaks the run, and so does a call on
  // register 2, which leaves register 0 alone. Operand 0 in place of a count means open arguments
  // or open results, and neither form gives the signal. Both next and os.clock are builtins that
  // stay plain calls at higher levels too, so they prove nothing.
  const Case cases[] = {
      {"import then call", code({absImport, arg, call, w(ret0())}), true},
      {"CALLFB counts as a call", code({absImport, arg, w(abc(bytecode::op::CALLFB, 0, 2, 2)), w(ret0())}), true},
      {"global builtin", code({getGlobal(0, kType), arg, call, w(ret0())}), true},
      {"jump in between", code({absImport, w(ad(bytecode::op::JUMP, 0, 0)), arg, call, w(ret0())}), false},
      {"loop instruction in between", code({absImport, w(ad(bytecode::op::FORNPREP, 4, 0)), arg, call, w(ret0())}), false},
      {"return in between", code({absImport, w(ret0()), arg, call, w(ret0())}), false},
      {"another call in between", code({absImport, w(ad(bytecode::op::LOADN, 2, 0)), w(abc(bytecode::op::CALL, 2, 1, 1)), arg, call, w(ret0())}),
       false},
      {"open arguments", code({absImport, arg, w(abc(bytecode::op::CALL, 0, 0, 2)), w(ret0())}), false},
      {"open results", code({absImport, arg, w(abc(bytecode::op::CALL, 0, 2, 0)), w(ret0())}), false},
      {"register overwritten", code({absImport, w(ad(bytecode::op::LOADN, 0, 1)), arg, call, w(ret0())}), false},
      {"closure written over the builtin", code({absImport, w(ad(bytecode::op::NEWCLOSURE, 0, 0)), arg, call, w(ret0())}), false},
      {"next is never fast-called", code({getImport(0, kImport, {kNext}), arg, call, w(ret0())}), false},
      {"os.clock is never fast-called", code({getImport(0, kImport, {kOs, kClock}), arg, call, w(ret0())}), false},
      {"not a builtin", code({getGlobal(0, kFoo), arg, call, w(ret0())}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The child is present for the row with a NEWCLOSURE, whose operand needs a function to refer
    // to; the other rows leave it unused.
    const bytecode::Bytecode bc = withChild(mainWith(c.words), leaf());
    const auto s = scan(bc);
    EXPECT_EQ(s.builtinCallNoFastcall, c.signal);
  }
}

TEST(OptimizeSignals, GlobalsAndEnvironment) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> mainWords;
    std::vector<std::uint32_t> childWords;
    std::size_t mainConstants;  // main's constant count, padded with numbers
    bool fenv, unwrittenRead;
  };
  // A write in another function cancels the read, so writes have to be gathered from the whole
  // program before reads are judged. A getfenv name sets the environment flag whether it is read,
  // imported or assigned, and is not reported as an unwritten read. Index 500 lies outside a table
  // of ten constants and is ignored. With 1023 constants the read still counts, with 1024 it no
  // longer does, though the name's own index is 8 in both rows.
  const Case cases[] = {
      {"unwritten global", code({getGlobal(0, kFoo), w(ret0())}), {ret0()}, 10, false, true},
      {"written in another function", code({getGlobal(0, kFoo), w(ret0())}), code({setGlobal(0, kFoo), w(ret0())}), 10,
       false, false},
      {"getfenv is not a read", code({getGlobal(0, kGetfenv), w(ret0())}), {ret0()}, 10, true, false},
      {"imported getfenv", code({getImport(0, kImport, {kGetfenv}), w(ret0())}), {ret0()}, 10, true, false},
      {"getfenv assigned", code({w(ret0())}), code({setGlobal(0, kGetfenv), w(ret0())}), 10, true, false},
      {"name that is not a string", code({getGlobal(0, kNumber), w(ret0())}), {ret0()}, 10, false, false},
      {"name out of range", code({getGlobal(0, 500), w(ret0())}), {ret0()}, 10, false, false},
      {"1023 constants", code({getGlobal(0, kFoo), w(ret0())}), {ret0()}, 1023, false, true},
      {"1024 constants", code({getGlobal(0, kFoo), w(ret0())}), {ret0()}, 1024, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bytecode::Proto main = mainWith(c.mainWords);
    // Padding goes at the end, so the name indices stay valid; a count of 10 leaves the table as
    // it is.
    main.constants.resize(c.mainConstants, num(0));
    bytecode::Proto child = proto(c.childWords, 2);
    // Each function has its own constants. Giving the child the same table lets one index mean the
    // same name on both sides, and the scan has to match the names across functions.
    child.constants = names();
    const bytecode::Bytecode bc = withChild(std::move(main), std::move(child));
    const auto s = scan(bc);
    EXPECT_EQ(s.usesFenv, c.fenv);
    EXPECT_EQ(s.unwrittenGlobalRead, c.unwrittenRead);
  }
}

// Optimised code creates a closure it can share with DUPCLOSURE, so a NEWCLOSURE in main for a
// child that could have been shared is the thing looked for. The two signals separate children
// without upvalues from those whose captures are all by value.
TEST(OptimizeSignals, ClosuresInMain) {
  const auto closure = w(ad(bytecode::op::NEWCLOSURE, 0, 0));
  // The kinds used below are 0 for a value, 1 for a reference and 2 for an upvalue of the creating
  // function.
  auto cap = [](int kind, int reg) { return w(abc(bytecode::op::CAPTURE, kind, reg)); };
  struct Case {
    const char* what;
    std::vector<std::uint32_t> mainWords;
    int childUpvalues;
    bool childWritesUpvalue0;
    bool closureNoUpvals, immutable;
  };
  // A capture by reference means the local is assigned somewhere (by main,
  // this child or another closure), and no level shares such a closure.
  const Case cases[] = {
      {"no upvalues", code({closure, w(ret0())}), 0, false, true, false},
      {"value capture", code({closure, cap(0, 1), w(ret0())}), 1, false, false, true},
      {"reference never written again in main", code({w(ad(bytecode::op::LOADN, 1, 0)), closure, cap(1, 1), w(ret0())}), 1,
       false, false, false},
      {"reference written after", code({closure, cap(1, 1), w(ad(bytecode::op::LOADN, 1, 5)), w(ret0())}), 1, false, false, false},
      {"reference written by an open call", code({closure, cap(1, 3), w(abc(bytecode::op::CALL, 2, 1, 0)), w(ret0())}), 1, false,
       false, false},
      {"reference the child assigns", code({closure, cap(1, 1), w(ret0())}), 1, true, false, false},
      {"capture of an upvalue", code({closure, cap(2, 0), w(ret0())}), 1, false, false, false},
      {"captures missing", code({closure, w(ret0())}), 1, false, false, false},
      {"inside a loop", code({w(ad(bytecode::op::LOADN, 1, 0)), closure, cap(0, 1), w(ad(bytecode::op::JUMPBACK, 0, -3)), w(ret0())}), 1, false,
       false, false},
      {"after a loop", code({w(ad(bytecode::op::LOADN, 1, 0)), w(ad(bytecode::op::JUMPBACK, 0, -2)), closure, cap(0, 1), w(ret0())}), 1, false,
       false, true},
  };
  // In the row inside a loop, the JUMPBACK at pc 3 goes to 3 + 1 - 3 = 1, so the closure at pc 1
  // is in the loop and may be created many times. In the row after a loop, the JUMPBACK at pc 1
  // returns to 0 and the closure at pc 2 lies outside. The open call writes register 2 and upward,
  // which takes in the captured register 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bytecode::Proto child = leaf(c.childUpvalues);
    // Replaces the lone return with a write to upvalue 0, so the assignment is found in the child
    // and not in main.
    if (c.childWritesUpvalue0) child.code = {abc(bytecode::op::SETUPVAL, 0, 0), ret0()};
    const bytecode::Bytecode bc = withChild(mainWith(c.mainWords), std::move(child));
    const auto s = scan(bc);
    EXPECT_EQ(s.newClosureNoUpvals, c.closureNoUpvals);
    EXPECT_EQ(s.mainImmutableClosure, c.immutable);
    // A value capture alone is no proof of -O0: -O1 writes one inside a loop
    // that leaves no back jump, -O2 inside a loop it unrolled.
    EXPECT_EQ(s.isDefiniteO0(), c.closureNoUpvals);
  }

  // Outside main a value capture says nothing.
  bytecode::Proto middle = proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 0, 1), ret0()}, 4);
  middle.children = {2};
  // Main uses DUPCLOSURE here, so the value capture in the middle function is the only one that
  // could raise the signal.
  bytecode::Proto main = mainWith({ad(bytecode::op::DUPCLOSURE, 0, kImport), ret0()});
  bytecode::Bytecode bc = bytecodeOf({main, middle, leaf(1)});
  EXPECT_FALSE(scan(bc).mainImmutableClosure);
}

TEST(OptimizeSignals, LineBeforeDefinedOnlyOutsideMain) {
  struct Case {
    const char* what;
    bool inMain;
    std::int64_t lineDefined;
    std::vector<std::int64_t> lines;  // of the two code words
    bool signal;
  };
  const Case cases[] = {
      {"child line before its definition", false, 5, {5, 3}, true},
      {"child lines at or after", false, 5, {5, 6}, false},
      {"line 0 is no line", false, 5, {0, 5}, false},
      {"partial line table", false, 5, {3}, false},
      {"no line defined", false, 0, {3, 3}, false},
      {"main may start anywhere", true, 5, {1, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bytecode::Proto main = mainWith({ad(bytecode::op::NEWCLOSURE, 0, 0), ret0()});
    bytecode::Proto child = proto({ad(bytecode::op::LOADN, 0, 1), ret0()}, 2);
    (c.inMain ? main : child).lineDefined = c.lineDefined;
    (c.inMain ? main : child).lineInfo = c.lines;
    const bytecode::Bytecode bc = withChild(std::move(main), std::move(child));
    EXPECT_EQ(scan(bc).lineBeforeDefined, c.signal);
  }
}

// An import word packs one to three constant indices. The result gives the root name, which is the
// global actually read, and the full dotted path.
TEST(OptimizeSignals, ImportPaths) {
  bytecode::Proto p;
  p.constants = {str("a"), str("b"), str("c"), num(1)};
  struct Case {
    std::uint32_t path;
    bool found;
    std::string first, dotted;
  };
  // One bad index rejects the whole path: the last two rows begin with a valid name and still
  // yield nothing, not a shortened path.
  const Case cases[] = {
      {importWord({0}), true, "a", "a"},
      {importWord({0, 1}), true, "a", "a.b"},
      {importWord({2, 1, 0}), true, "c", "c.b.a"},
      {0, false, "", ""},                         // no names
      {importWord({0, 3}), false, "", ""},        // a number
      {importWord({0, 1, 900}), false, "", ""},   // out of range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto got = importGlobalPath(c.path, p);
    ASSERT_EQ(got.has_value(), c.found);
    // The refused rows have no result to compare, and reading an absent one would be undefined.
    if (!got) continue;
    EXPECT_EQ(got->first, c.first);
    EXPECT_EQ(got->dotted, c.dotted);
  }
}

TEST(OptimizeSignals, UndecodableBytecodeHasNoSignals) {
  // Main decodes, but one bad function is enough to withhold the signals for the whole bytecode.
  // An absent result differs from default signals, which mean that the scan ran and found nothing.
  const bytecode::Bytecode bc = withChild(mainWith({ad(bytecode::op::NEWCLOSURE, 0, 0), ret0()}), proto({0xFFu}, 2));
  EXPECT_FALSE(scanOptimizeSignals(bc, bytecode::DecodedProgram(bc, false)).has_value());
  // Without any functions there is no main to scan, so this also counts as no result.
  const bytecode::Bytecode empty;
  EXPECT_FALSE(scanOptimizeSignals(empty, bytecode::DecodedProgram(empty, false)).has_value());
  // A program of another bytecode proves nothing about this one.
  EXPECT_FALSE(scanOptimizeSignals(bc, bytecode::DecodedProgram{}).has_value());
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline
