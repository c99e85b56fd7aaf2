// The per-prototype records: return arity, closure sites and upvalue
// origins, line range, the register-modification index and the jump index.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "deinline_code.h"
#include "decompiler/deinline/proto_info.h"

namespace mordwyn::decompiler::deinline {
namespace {

using namespace mordwyn::testing;

// Builds small programs from hand-written instruction words, runs the analysis over them and
// compares the resulting ProtoInfo records, which sit at the same index as their prototypes. The
// helper passes an empty DecodedProgram, so the analysis decodes the code itself and the records
// stay usable after that temporary is gone; the last test passes a filled one and checks the
// pointers into it. The closure records build on each other: creation sites give unique
// definitions, and upvalue origins are found by following those upwards. The jump index is filled
// on request, before jumpEdges is read.
std::vector<ProtoInfo> analyze(const bytecode::Bytecode& bc) {
  auto infos = analyzeForDeinlineWithDecoded(bc, false, bytecode::DecodedProgram{});
  if (!infos) throw std::runtime_error("analysis failed");
  return std::move(*infos);
}

TEST(ProtoInfo, ReturnArity) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    int nrets;
  };
  // A RETURN gives B - 1 values, and B = 0 leaves the count open. nrets is 0 or 1 when the RETURNs
  // agree on that count; disagreement, an open count, two values or no RETURN gives -1. "mixed and
  // back" returns 1, 0 and 1 values: once the counts have differed, a later RETURN that matches
  // the first must not bring the 1 back.
  const Case cases[] = {
      {"no value", {ret0()}, 0},
      {"one value twice", {abc(bytecode::op::RETURN, 0, 2), abc(bytecode::op::RETURN, 1, 2)}, 1},
      {"mixed", {abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 2)}, -1},
      {"mixed and back", {abc(bytecode::op::RETURN, 0, 2), abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 2)}, -1},
      {"open", {abc(bytecode::op::RETURN, 0, 0)}, -1},
      {"two values", {abc(bytecode::op::RETURN, 0, 3)}, -1},
      {"no RETURN", {ad(bytecode::op::LOADN, 0, 1)}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(analyze(bytecodeOf({proto(c.words)}))[0].nrets, c.nrets);
  }
}

TEST(ProtoInfo, LineRange) {
  struct Case {
    const char* what;
    std::int64_t lineDefined;
    std::vector<std::int64_t> lines;  // three code words: LOADN, GETGLOBAL + AUX
    // minLine and maxLine span lineDefined and the line table with zeros left out, while firstLine
    // is the first table entry as it stands, even when that is 0.
    std::int64_t minLine, maxLine, firstLine;
  };
  const Case cases[] = {
      {"from the definition", 4, {6, 8, 8}, 4, 8, 6},
      {"lines before the definition", 4, {2, 5, 5}, 2, 5, 2},
      {"no definition line", 0, {6, 3, 3}, 3, 6, 6},
      {"zero lines ignored", 0, {0, 7, 7}, 7, 7, 0},
      {"partial table", 4, {6, 8}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // LOADN takes one word and GETGLOBAL two, so a complete table has three entries, with the AUX
    // word repeating the line of its instruction.
    bytecode::Proto p = proto(code({w(ad(bytecode::op::LOADN, 0, 1)), getGlobal(1, 0)}));
    p.lineDefined = c.lineDefined;
    p.lineInfo = c.lines;
    const auto info = analyze(bytecodeOf({p}))[0];
    EXPECT_EQ(info.minLine, c.minLine);
    EXPECT_EQ(info.maxLine, c.maxLine);
    EXPECT_EQ(info.firstLine, c.firstLine);
  }
}

TEST(ProtoInfo, ClosureSitesAndUniqueDefinitions) {
  // 0 main: f (1) at two sites, g (2) once with one capture, h (3) with its
  // CAPTURE list cut short, and a DUPCLOSURE of f in g.
  bytecode::Proto main = proto({ad(bytecode::op::NEWCLOSURE, 0, 0), ad(bytecode::op::NEWCLOSURE, 1, 1), abc(bytecode::op::CAPTURE, 0, 0),
                      ad(bytecode::op::NEWCLOSURE, 2, 2), abc(bytecode::op::CAPTURE, 0, 0), abc(bytecode::op::CLOSEUPVALS, 0), ret0()});
  // NEWCLOSURE names its child by an index into this list, not by prototype number: operand 0 is
  // prototype 1, which is f.
  main.children = {1, 2, 3};
  bytecode::Proto f = proto({ret0()});
  bytecode::Proto g = proto({ad(bytecode::op::DUPCLOSURE, 0, 0), ret0()});
  g.upvalues = 1;
  // DUPCLOSURE goes through the constants instead, and the constant holds the prototype number
  // itself.
  g.constants = {decompiler::bytecode::ClosureConstant{1}};
  bytecode::Proto h = proto({ret0()});
  // h needs two captures, but only the one at 4 comes before the CLOSEUPVALS at 5. That keeps its
  // site out of defs and leaves h without a unique definition.
  h.upvalues = 2;
  const auto infos = analyze(bytecodeOf({main, f, g, h}));

  EXPECT_TRUE(infos[0].hasClosure);
  EXPECT_TRUE(infos[0].hasCloseUV);
  EXPECT_FALSE(infos[1].hasClosure);
  ASSERT_EQ(infos[0].defs.size(), 2u);  // h's is incomplete
  const ClosureDef& gDef = infos[0].defs[1];
  EXPECT_EQ(gDef.child, 2);
  EXPECT_EQ(gDef.pc, 1);
  // endCapPC is the position just past the captures: g is created at 1 and has its CAPTURE at 2,
  // so 3. Without captures it is the position after the creation, as for f's DUPCLOSURE at 0 in g,
  // which gives 1.
  EXPECT_EQ(gDef.endCapPC, 3);
  EXPECT_EQ(gDef.destReg, 1);
  EXPECT_FALSE(gDef.isDup);
  ASSERT_EQ(infos[2].defs.size(), 1u);
  EXPECT_TRUE(infos[2].defs[0].isDup);
  EXPECT_EQ(infos[2].defs[0].endCapPC, 1);

  EXPECT_FALSE(infos[1].uniqueDef.has_value());  // two sites
  ASSERT_TRUE(infos[2].uniqueDef.has_value());
  EXPECT_EQ(infos[2].uniqueDef->parent, 0);
  EXPECT_FALSE(infos[3].uniqueDef.has_value());
}

TEST(ProtoInfo, UpvalueOriginsFollowUniqueDefinitions) {
  // main captures r1 by value and r2 by reference into a; a passes its
  // upvalue 1 on to b, and asks for an upvalue it does not have.
  bytecode::Proto main = proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 0, 1), abc(bytecode::op::CAPTURE, 1, 2), ret0()});
  main.children = {1};
  // The first operand of CAPTURE is the kind: 0 a register by value, 1 a register by reference, 2
  // an upvalue of the creating function. Upvalue 7 is past a's two, and the last capture takes a's
  // own r3.
  bytecode::Proto a = proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 2, 1), abc(bytecode::op::CAPTURE, 2, 7), abc(bytecode::op::CAPTURE, 0, 3),
                   ret0()});
  a.upvalues = 2;
  a.children = {2};
  bytecode::Proto b = proto({ret0()});
  b.upvalues = 3;
  const auto infos = analyze(bytecodeOf({main, a, b}));

  ASSERT_EQ(infos[1].origins.size(), 2u);
  ASSERT_TRUE(infos[1].origins[0] && infos[1].origins[1]);
  const UpvalOrigin& byValue = *infos[1].origins[0];
  EXPECT_EQ(byValue.proto, 0);
  EXPECT_EQ(byValue.reg, 1);
  // capPC is the position of the closure creation, not of the CAPTURE, which sits at 1.
  EXPECT_EQ(byValue.capPC, 0);
  EXPECT_FALSE(byValue.byRef);
  EXPECT_TRUE(infos[1].origins[1]->byRef);

  ASSERT_EQ(infos[2].origins.size(), 3u);
  ASSERT_TRUE(infos[2].origins[0] && infos[2].origins[2]);
  // b's upvalue 0 is a's upvalue 1, which is main's r2. The origin therefore skips a and names
  // prototype 0, and byRef comes from the capture in main, not from the one in a.
  const UpvalOrigin& passed = *infos[2].origins[0];
  EXPECT_EQ(passed.proto, 0);
  EXPECT_EQ(passed.reg, 2);
  EXPECT_TRUE(passed.byRef);
  // An origin that can't be found leaves an empty slot, so the one after it keeps its index 2.
  EXPECT_FALSE(infos[2].origins[1].has_value());
  EXPECT_EQ(infos[2].origins[2]->proto, 1);
  EXPECT_EQ(infos[2].origins[2]->reg, 3);
  EXPECT_TRUE(infos[0].origins.empty());
}

TEST(ProtoInfo, RegisterModifications) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;  // the writer sits at position 1
    int reg;
    bool unmodified;
  };
  // The filler writes r0, a register that no case asks about, so the range that holds just this
  // instruction must come out unmodified.
  const auto loadn = w(ad(bytecode::op::LOADN, 0, 0));
  // CALL writes C - 1 registers from A: A = 2 with C = 3 covers r2 and r3, C = 12 covers r2 to
  // r12, and C = 0 is open and covers r2 and up. CLOSEUPVALS and a capture by reference count as
  // modifications too. NAMECALL with A = 2 also writes r3 for self. FORGLOOP with A = 1 and two
  // variables writes r4 and r5, past its three control registers, so r6 is untouched.
  const Case cases[] = {
      {"plain write", code({loadn, w(ad(bytecode::op::LOADN, 3, 0)), w(ret0())}), 3, false},
      {"other register", code({loadn, w(ad(bytecode::op::LOADN, 3, 0)), w(ret0())}), 4, true},
      {"open call results", code({loadn, w(abc(bytecode::op::CALL, 2, 1, 0)), w(ret0())}), 200, false},
      {"below an open call", code({loadn, w(abc(bytecode::op::CALL, 2, 1, 0)), w(ret0())}), 1, true},
      {"fixed call results", code({loadn, w(abc(bytecode::op::CALL, 2, 1, 3)), w(ret0())}), 3, false},
      {"past fixed call results", code({loadn, w(abc(bytecode::op::CALL, 2, 1, 3)), w(ret0())}), 4, true},
      {"wide call results", code({loadn, w(abc(bytecode::op::CALL, 2, 1, 12)), w(ret0())}), 12, false},
      {"past wide call results", code({loadn, w(abc(bytecode::op::CALL, 2, 1, 12)), w(ret0())}), 13, true},
      {"below wide call results", code({loadn, w(abc(bytecode::op::CALL, 2, 1, 12)), w(ret0())}), 1, true},
      {"open varargs", code({loadn, w(abc(bytecode::op::GETVARARGS, 4, 0)), w(ret0())}), 9, false},
      {"closing upvalues", code({loadn, w(abc(bytecode::op::CLOSEUPVALS, 5)), w(ret0())}), 6, false},
      {"reference capture", code({loadn, w(abc(bytecode::op::CAPTURE, 1, 6)), w(ret0())}), 6, false},
      {"value capture", code({loadn, w(abc(bytecode::op::CAPTURE, 0, 6)), w(ret0())}), 6, true},
      {"method call's self", code({loadn, withAux(abc(bytecode::op::NAMECALL, 2, 0), 0), w(ret0())}), 3, false},
      {"loop variables", code({loadn, withAux(ad(bytecode::op::FORGLOOP, 1, -1), 2), w(ret0())}), 5, false},
      {"past the loop variables", code({loadn, withAux(ad(bytecode::op::FORGLOOP, 1, -1), 2), w(ret0())}), 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto infos = analyze(bytecodeOf({proto(c.words)}));
    // Positions count code words, AUX words included, so the end is the word count and not the
    // number of instructions.
    const int end = static_cast<int>(c.words.size());
    // The range includes its start and excludes its end: from 1 the writer is seen, while 0 to 1
    // stops before it.
    EXPECT_EQ(regUnmodifiedBetween(infos[0], c.reg, 1, end), c.unmodified);
    // A range that ends at the writer or starts after it sees nothing.
    EXPECT_TRUE(regUnmodifiedBetween(infos[0], c.reg, 0, 1));
    EXPECT_TRUE(regUnmodifiedBetween(infos[0], c.reg, infos[0].order->back(), end));
    // A range whose start is past its end is empty and reports no modification.
    EXPECT_TRUE(regUnmodifiedBetween(infos[0], c.reg, end, 1));
  }
}

TEST(ProtoInfo, JumpIndexSortedByTarget) {
  // A target is the position plus 1 plus the offset, even for an instruction with an AUX word:
  // JUMPXEQKNIL at 5 with -6 goes to 0. Position 6 is that AUX word, so the index records targets
  // without checking that an instruction starts there.
  const std::vector<std::uint32_t> words = code({
      w(ad(bytecode::op::JUMP, 0, 5)),            // 0 -> 6
      w(abc(bytecode::op::LOADB, 0, 1, 2)),       // 1: skip -> 4
      w(ad(bytecode::op::JUMPIF, 0, -3)),         // 2 -> 0
      w(jumpx(2)),                      // 3 -> 6
      w(abc(bytecode::op::LOADB, 0, 1, 0)),       // 4: no skip
      withAux(ad(bytecode::op::JUMPXEQKNIL, 0, -6), 0),  // 5 -> 0
      w(ad(bytecode::op::FORNPREP, 0, 1)),        // 7 -> 9
      w(ad(bytecode::op::JUMPBACK, 0, -2)),       // 8 -> 7
      w(ret0()),                        // 9
  });
  const bytecode::Bytecode bc = bytecodeOf({proto(words)});
  const auto infos = analyze(bc);
  infos[0].ensureJumpIndex(bc.protos[0]);
  std::vector<std::pair<int, int>> edges;
  for (const auto& e : infos[0].jumpEdges) edges.emplace_back(e.target, e.srcPC);
  // The index is ordered by target alone, so edges with the same target, such as those from 0 and
  // 3 to 6, may come in either order. The copy is sorted by both fields to compare the contents,
  // and the index's own order is checked separately.
  std::sort(edges.begin(), edges.end());
  const std::vector<std::pair<int, int>> want{{0, 2}, {0, 5}, {4, 1}, {6, 0}, {6, 3}, {7, 8}, {9, 7}};
  EXPECT_EQ(edges, want);
  EXPECT_TRUE(std::is_sorted(infos[0].jumpEdges.begin(), infos[0].jumpEdges.end(),
                             [](const JumpEdge& x, const JumpEdge& y) { return x.target < y.target; }));
}

TEST(ProtoInfo, ChildResolution) {
  bytecode::Proto p = proto({ret0()});
  p.children = {1, 9};
  p.constants = {decompiler::bytecode::ClosureConstant{1}, num(1), decompiler::bytecode::ClosureConstant{-1}};
  const bytecode::Bytecode bc = bytecodeOf({p, proto({ret0()})});
  // The single word is decoded as a function of its own, so its instruction sits at position 0.
  auto resolve = [&](std::uint32_t word) {
    auto decoded = bytecode::decodeInstructions(false, std::vector<std::uint32_t>{word});
    return resolveChildProto(bc, p, decoded->insts.at(0));
  };
  EXPECT_EQ(resolve(ad(bytecode::op::NEWCLOSURE, 0, 0)), 1);
  EXPECT_EQ(resolve(ad(bytecode::op::NEWCLOSURE, 0, 1)), std::nullopt);  // prototype 9 does not exist
  // Index 2 is past the two children; below, index 5 is past the three constants and constant 2
  // names prototype -1. Each gives no child instead of an out-of-range access.
  EXPECT_EQ(resolve(ad(bytecode::op::NEWCLOSURE, 0, 2)), std::nullopt);
  EXPECT_EQ(resolve(ad(bytecode::op::DUPCLOSURE, 0, 0)), 1);
  EXPECT_EQ(resolve(ad(bytecode::op::DUPCLOSURE, 0, 1)), std::nullopt);  // not a closure constant
  EXPECT_EQ(resolve(ad(bytecode::op::DUPCLOSURE, 0, 2)), std::nullopt);
  EXPECT_EQ(resolve(ad(bytecode::op::DUPCLOSURE, 0, 5)), std::nullopt);
}

TEST(ProtoInfo, SharesTheProgramsDecodingAndFailsOnUndecodableCode) {
  const bytecode::Bytecode good = bytecodeOf({proto({ad(bytecode::op::LOADN, 0, 1), ret0()}), proto({ret0()})});
  // The records point into this program, so it has to outlive them.
  const bytecode::DecodedProgram program(good, false);
  const auto infos = analyzeForDeinlineWithDecoded(good, false, program);
  ASSERT_TRUE(infos.has_value());
  EXPECT_EQ((*infos)[0].insts, &(*program.find(0))->insts);  // shared, not copied
  EXPECT_EQ((*infos)[0].order, &(*program.find(0))->order);
  const auto own = analyzeForDeinlineWithDecoded(good, false, bytecode::DecodedProgram{});
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ((*own)[1].order->size(), 1u);  // beyond the program: decoded here

  // Prototype 0 decodes and prototype 1 does not. One failure fails the whole analysis, also when
  // a DecodedProgram made from the same bytecode is passed in.
  const bytecode::Bytecode bad = bytecodeOf({proto({ret0()}), proto({0xEEu})});
  EXPECT_FALSE(analyzeForDeinlineWithDecoded(bad, false, bytecode::DecodedProgram{}).has_value());
  EXPECT_FALSE(analyzeForDeinlineWithDecoded(bad, false, bytecode::DecodedProgram(bad, false)).has_value());
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline
