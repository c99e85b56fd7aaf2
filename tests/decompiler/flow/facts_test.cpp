// The flow facts of small functions: graph, back edges, latches and kill
// sets, captures and their reuse, shared closures, fast-call imports, joins,
// and every message.
#include "decompiler/flow/facts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "facts_code.h"
#include "facts_dump.h"

namespace mordwyn::decompiler::flow {
namespace {

using testing::abc;
using testing::ad;
using testing::dumpFacts;
using testing::jumpx;

// One function and the texts expected for some of its facts. Only the fields named in `want` are
// compared, so a row states what it is about and leaves the rest open.
struct FieldCase {
  const char* name;
  std::vector<bytecode::Proto> protos;  // facts of prototype 0
  // Keys are the field names dumpFacts uses, and values must match its text to the last space.
  std::map<std::string, std::string> want;
};

// Takes the prototype by value and returns the changed copy, as the two helpers below do, so
// shared constants such as `ret` can be passed in and calls can be nested. The children are
// indices into the bytecode's prototype list.
bytecode::Proto withChildren(bytecode::Proto p, std::vector<std::int64_t> children) {
  p.children = std::move(children);
  return p;
}

// The upvalue count decides how many CAPTURE instructions must follow a closure of this prototype.
bytecode::Proto withUpvalues(bytecode::Proto p, int upvalues) {
  p.upvalues = upvalues;
  return p;
}

// DUPCLOSURE finds its child through these constants, whereas NEWCLOSURE goes through the children
// list.
bytecode::Proto withConstants(bytecode::Proto p, std::vector<bytecode::Constant> constants) {
  p.constants = std::move(constants);
  return p;
}

// A B of 1 returns no values, because B holds the number of values plus one.
const bytecode::Proto ret = testing::proto({abc(bytecode::op::RETURN, 0, 1)});
// Must stay below `ret`: objects at namespace scope in one source file are initialised in the
// order of their definitions, and this one copies `ret`.
const bytecode::Proto oneUpvalue = withUpvalues(ret, 1);

// Nodes are word positions, with the exit as one more node just past the last word, so a lone
// RETURN gives "0:[1] 1:[]". AUX words are no nodes: in the generic loop, FORGLOOP at word 2
// continues at 4. A latch may also reach the body through the body's own leading jump. With a JUMP
// of D 0 at word 4 leading to 5, a FORNLOOP at 5 with D -1 targets 5 - 1 + 1 = 5, itself, and is
// still the loop's latch.
TEST(FlowFacts, FieldsOfSmallFunctions) {
  // A numeric for loop over registers 0..2 whose body reads the loop
  // variable; `latchA` is the A of its FORNLOOP.
  auto numericFor = [](int latchA) {
    // FORNPREP at word 3 leaves for 3 + 2 + 1 = 6, and FORNLOOP at word 5 returns to 5 - 2 + 1 =
    // 4, the body's first word. With `latchA` 0 the two belong together, so register 2 is killed
    // on the edges 3->4 and 5->4: it is live into word 4 but not out of 3 or 5. With 1 they do not
    // match, nothing is killed, and register 2 stays live right round the loop.
    return testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 3), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::FORNPREP, 0, 2),
                           abc(bytecode::op::MOVE, 4, 2), ad(bytecode::op::FORNLOOP, latchA, -2), abc(bytecode::op::RETURN, 0, 1)});
  };
  // In the rows on reuse, register 0 is captured at word 0 and closed at word 2. A read straight
  // after the close does not count as reuse, but a write does, and so does a read with a call
  // between it and the close. In the loop row the read at word 3 comes before the call at 4, yet
  // JUMPBACK at 5 leads to 5 - 3 + 1 = 3, so the second round reads after a call. With two closes
  // each is judged by what follows it, which is why one row lists "[2,5]" and the next only "[2]".
  const FieldCase cases[] = {
      {"one RETURN",
       {ret},
       {{"successors", "0:[1] 1:[]"},
        {"preds", "0:[] 1:[0]"},
        {"backedges", ""},
        {"latches", ""},
        {"joins", "0:1 1:1"}}},
      {"a test whose target is its next instruction lists it twice",
       {testing::proto({ad(bytecode::op::JUMPIF, 0, 0), abc(bytecode::op::RETURN, 0, 1)})},
       {{"successors", "0:[1,1] 1:[2] 2:[]"}, {"preds", "0:[] 1:[0,0] 2:[1]"}}},
      {"a jump to the position past the last word leads to the exit",
       {testing::proto({ad(bytecode::op::JUMP, 0, 1), abc(bytecode::op::RETURN, 0, 1)})},
       {{"successors", "0:[2] 1:[2] 2:[]"}, {"preds", "0:[] 1:[] 2:[0,1]"}, {"joins", "0:2 1:2 2:2"}}},
      {"LOADB skips C instructions",
       {testing::proto({abc(bytecode::op::LOADB, 0, 1, 1), abc(bytecode::op::LOADB, 0, 0), abc(bytecode::op::RETURN, 0, 2)})},
       {{"successors", "0:[2] 1:[2] 2:[3] 3:[]"}}},
      {"an unreachable JUMPBACK is no back edge",
       {testing::proto({ad(bytecode::op::JUMP, 0, 1), ad(bytecode::op::JUMPBACK, 0, -2), abc(bytecode::op::RETURN, 0, 1)})},
       {{"backedges", ""}}},
      {"a backward test is a back edge",
       {testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::JUMPIF, 0, -2), abc(bytecode::op::RETURN, 0, 1)})},
       {{"backedges", "0:[1]"}, {"successors", "0:[1] 1:[2,0] 2:[3] 3:[]"}}},
      {"a loop without a way out is joined through an edge from its back jump",
       {testing::proto({ad(bytecode::op::JUMPBACK, 0, -1), abc(bytecode::op::RETURN, 0, 1)})},
       {{"backedges", "0:[0]"}, {"successors", "0:[0] 1:[2] 2:[]"}, {"joins", "0:2 1:2 2:2"}}},
      {"a JUMP onto itself is no back edge and gets no join",
       {testing::proto({ad(bytecode::op::JUMP, 0, -1), abc(bytecode::op::RETURN, 0, 1)})},
       {{"backedges", ""}, {"joins", "1:2 2:2"}}},
      {"a numeric for loop kills its variable on entering the body",
       {numericFor(0)},
       {{"latches", "3:FORNLOOP(0,254,255,-2,0)@5"},
        {"kills", "3->4:{2} 5->4:{2} "},
        {"writes", "0:{0} 1:{1} 2:{2} 3:{} 4:{4} 5:{2} 6:{}"},
        {"touches", "0:{0} 1:{1} 2:{2} 3:{0,1,2} 4:{2,4} 5:{2} 6:{}"},
        {"liveIn", "1:{0} 2:{0,1} 3:{0,1,2} 4:{2}"},
        {"liveOut", "0:{0} 1:{0,1} 2:{0,1,2}"}}},
      {"a FORNLOOP of another register is no latch",
       {numericFor(1)},
       {{"latches", "3:null"},
        {"kills", ""},
        {"writes", "0:{0} 1:{1} 2:{2} 3:{} 4:{4} 5:{} 6:{}"},
        {"liveIn", "1:{0} 2:{0,1} 3:{0,1,2} 4:{2} 5:{2}"},
        {"liveOut", "0:{0} 1:{0,1} 2:{0,1,2} 3:{2} 4:{2} 5:{2}"}}},
      {"a generic for loop kills its variables on the latch edge",
       {testing::proto({ad(bytecode::op::FORGPREP, 5, 1), abc(bytecode::op::MOVE, 0, 8), ad(bytecode::op::FORGLOOP, 5, -2), 2,
                        abc(bytecode::op::RETURN, 0, 1)},
                       10)},
       {{"latches", "0:FORGLOOP(5,254,255,-2,2)@2"},
        {"kills", "2->1:{8,9} "},
        {"writes", "0:{} 1:{0} 2:{8,9} 4:{}"},
        {"successors", "0:[2] 1:[2] 2:[4,1] 4:[5] 5:[]"}}},
      // A body that starts with a jump has its back edge threaded through it.
      {"a numeric latch that jumps to itself past a leading jump",
       {testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 3), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::FORNPREP, 0, 2),
                        ad(bytecode::op::JUMP, 0, 0), ad(bytecode::op::FORNLOOP, 0, -1), abc(bytecode::op::RETURN, 0, 1)})},
       {{"latches", "3:FORNLOOP(0,255,255,-1,0)@5"}, {"kills", "3->4:{2} 5->5:{2} "}}},
      {"a numeric latch that jumps to the exit a leading break leads to has no back edge",
       {testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 3), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::FORNPREP, 0, 2),
                        ad(bytecode::op::JUMP, 0, 1), ad(bytecode::op::FORNLOOP, 0, 0), abc(bytecode::op::RETURN, 0, 1)})},
       {{"latches", "3:FORNLOOP(0,0,0,0,0)@5"}, {"kills", "3->4:{2} "}}},
      {"a body starting with a copy of the RETURN the latch jumps to",
       {testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 3), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::FORNPREP, 0, 2),
                        abc(bytecode::op::RETURN, 1, 2), ad(bytecode::op::FORNLOOP, 0, 0), abc(bytecode::op::RETURN, 1, 2)})},
       {{"latches", "3:FORNLOOP(0,0,0,0,0)@5"}}},
      {"a body starting with another RETURN than the one the latch jumps to",
       {testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 3), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::FORNPREP, 0, 2),
                        abc(bytecode::op::RETURN, 1, 2), ad(bytecode::op::FORNLOOP, 0, 0), abc(bytecode::op::RETURN, 0, 1)})},
       {{"latches", "3:null"}}},
      {"a latch that skips the body's first instruction is none",
       {testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 3), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::FORNPREP, 0, 2),
                        abc(bytecode::op::MOVE, 4, 2), ad(bytecode::op::FORNLOOP, 0, -1), abc(bytecode::op::RETURN, 0, 1)})},
       {{"latches", "3:null"}}},
      {"a body start that jumps onto itself leads nowhere",
       {testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 3), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::FORNPREP, 0, 2),
                        ad(bytecode::op::JUMP, 0, -1), ad(bytecode::op::FORNLOOP, 0, -1), abc(bytecode::op::RETURN, 0, 1)})},
       {{"latches", "3:null"}}},
      {"a generic latch that jumps to itself past a leading jump",
       {testing::proto({ad(bytecode::op::FORGPREP, 5, 1), ad(bytecode::op::JUMP, 0, 0), ad(bytecode::op::FORGLOOP, 5, -1), 2,
                        abc(bytecode::op::RETURN, 0, 1)},
                       10)},
       {{"latches", "0:FORGLOOP(5,255,255,-1,2)@2"}, {"kills", "2->2:{8,9} "}}},
      {"a register closed and then only read is not reused",
       {withChildren(testing::proto({ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 1, 0), abc(bytecode::op::CLOSEUPVALS, 0),
                                     abc(bytecode::op::MOVE, 2, 0), abc(bytecode::op::RETURN, 0, 1)},
                                    4),
                     {1}),
        oneUpvalue},
       {{"refs", "{0}"},
        {"captured", "0:[0] "},
        {"exposedIn", "0:{} 1:{0} 2:{0}"},
        {"exposedOut", "0:{0} 1:{0}"},
        {"reused", "{}"},
        {"reusedAtClose", ""},
        {"reusedCaptures", ""}}},
      {"a register closed and read after a call is reused",
       {withChildren(testing::proto({ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 1, 0), abc(bytecode::op::CLOSEUPVALS, 0),
                                     abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::MOVE, 2, 0), abc(bytecode::op::RETURN, 0, 1)},
                                    4),
                     {1}),
        oneUpvalue},
       {{"reused", "{0}"}, {"reusedAtClose", "2:{0}"}, {"reusedClosePCs", "[2]"}, {"reusedCaptures", "(0,0)"}}},
      {"a register closed and written again is reused",
       {withChildren(testing::proto({ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 1, 0), abc(bytecode::op::CLOSEUPVALS, 0),
                                     ad(bytecode::op::LOADN, 0, 7), abc(bytecode::op::RETURN, 0, 1)},
                                    4),
                     {1}),
        oneUpvalue},
       {{"reused", "{0}"}, {"reusedAtClose", "2:{0}"}, {"reusedCaptures", "(0,0)"}}},
      {"a register read before a call in a loop after the close is reused",
       {withChildren(testing::proto({ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 1, 0), abc(bytecode::op::CLOSEUPVALS, 0),
                                     abc(bytecode::op::MOVE, 2, 0), abc(bytecode::op::CALL, 3, 1, 1), ad(bytecode::op::JUMPBACK, 0, -3),
                                     abc(bytecode::op::RETURN, 0, 1)},
                                    4),
                     {1}),
        oneUpvalue},
       {{"reused", "{0}"}, {"reusedAtClose", "2:{0}"}, {"reusedCaptures", "(0,0)"}}},
      // Several closes are answered from one summary of the graph.
      {"each of two closes followed by a write is reused",
       {withChildren(testing::proto({ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 1, 0), abc(bytecode::op::CLOSEUPVALS, 0),
                                     ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 1, 0), abc(bytecode::op::CLOSEUPVALS, 0),
                                     abc(bytecode::op::MOVE, 2, 0), ad(bytecode::op::LOADN, 0, 7), abc(bytecode::op::RETURN, 0, 1)},
                                    4),
                     {1}),
        oneUpvalue},
       {{"reused", "{0}"}, {"reusedAtClose", "2:{0} 5:{0}"}, {"reusedClosePCs", "[2,5]"}, {"reusedCaptures", "(0,0)(3,0)"}}},
      {"of two closes only the one a read after a call follows is reused",
       {withChildren(testing::proto({ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 1, 0), abc(bytecode::op::CLOSEUPVALS, 0),
                                     abc(bytecode::op::CALL, 3, 1, 1), abc(bytecode::op::MOVE, 2, 0), ad(bytecode::op::NEWCLOSURE, 1, 0),
                                     abc(bytecode::op::CAPTURE, 1, 0), abc(bytecode::op::CLOSEUPVALS, 0), abc(bytecode::op::MOVE, 2, 0),
                                     abc(bytecode::op::RETURN, 0, 1)},
                                    4),
                     {1}),
        oneUpvalue},
       {{"reused", "{0}"}, {"reusedAtClose", "2:{0}"}, {"reusedClosePCs", "[2]"}}},
      {"two capture-free DUPCLOSUREs of one constant are shared",
       {withConstants(testing::proto({ad(bytecode::op::DUPCLOSURE, 0, 0), ad(bytecode::op::DUPCLOSURE, 1, 0), abc(bytecode::op::RETURN, 0, 1)}),
                      {bytecode::ClosureConstant{1}}),
        ret},
       {{"shared", "[0]"}, {"closures", "0:(child 1 next 1 caps) 1:(child 1 next 2 caps) "}}},
      {"DUPCLOSUREs with captures are never shared",
       {withConstants(testing::proto({ad(bytecode::op::DUPCLOSURE, 0, 1), abc(bytecode::op::CAPTURE, 0, 3), ad(bytecode::op::DUPCLOSURE, 1, 1),
                                      abc(bytecode::op::CAPTURE, 0, 3), ad(bytecode::op::DUPCLOSURE, 2, 0), abc(bytecode::op::RETURN, 0, 1)}),
                      {bytecode::ClosureConstant{1}, bytecode::ClosureConstant{2}}),
        ret, oneUpvalue},
       {{"shared", "[]"}}},
      {"the GETIMPORT of a fast call's fallback",
       {testing::proto({abc(bytecode::op::FASTCALL, 5, 0, 2), ad(bytecode::op::GETIMPORT, 1, 0), 0x40000000u, abc(bytecode::op::CALL, 1, 1, 2),
                        abc(bytecode::op::RETURN, 1, 2)})},
       {{"fastcallImports", "[1]"}}},
      {"a GETIMPORT into another register is no fallback",
       {testing::proto({abc(bytecode::op::FASTCALL, 5, 0, 2), ad(bytecode::op::GETIMPORT, 2, 0), 0x40000000u, abc(bytecode::op::CALL, 1, 1, 2),
                        abc(bytecode::op::RETURN, 1, 2)})},
       {{"fastcallImports", "[]"}}},
      {"an earlier RETURN of the same register joins at the last",
       {testing::proto({ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::RETURN, 1, 2), ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::RETURN, 1, 2)}, 4,
                       1)},
       {{"joins", "0:3 1:3 2:3 3:4 4:4"}, {"successors", "0:[1,2] 1:[4] 2:[3] 3:[4] 4:[]"}}},
      {"a RETURN of another register does not merge",
       {testing::proto({ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::RETURN, 2, 2), ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::RETURN, 1, 2)}, 4,
                       1)},
       {{"joins", "0:4 1:4 2:3 3:4 4:4"}}},
      {"plain RETURNs merge whatever their register",
       {testing::proto({ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::RETURN, 2, 1), ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::RETURN, 1, 1)}, 4,
                       1)},
       {{"joins", "0:3 1:3 2:3 3:4 4:4"}}},
      {"parameters reach their first read",
       {testing::proto({abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 2, 2)}, 4, 2)},
       {{"useDefs", "(0,1)<-[-1] (1,2)<-[0] "},
        {"summary", "2 returns 1..1"},
        {"paramTypes", ""},
        {"immutableClosures", "null"}}},
  };
  // As an example, take the row where an earlier RETURN of the same register joins at the last.
  // The RETURNs at words 1 and 3 both return register 1, so the first one's join is 3, and the
  // branch at 0 joins there too. The successors still read "1:[4]", because only the joins treat
  // the two as one. When the registers differ and a value is returned, the branch joins at the
  // exit, 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in a named variable because the source refers to this bytecode while the facts are
    // computed.
    const bytecode::Bytecode bc = testing::bytecodeOf(c.protos);
    // Only prototype 0 is computed; further prototypes in a row serve as its closures' children.
    auto f = computeFacts(testing::sourceOf(bc), 0);
    // Must stop the test here, since the next line reads the value; the error's message is printed
    // to show why.
    ASSERT_TRUE(f.ok()) << f.error().message;
    const auto d = dumpFacts(*f);
    // `at` throws on a field name the dump does not have, so a misspelt key in a row cannot pass
    // unnoticed.
    for (const auto& [field, want] : c.want) EXPECT_EQ(d.at(field), want) << field;
  }
}

// Every row is input that computeFacts must turn down with an error result carrying exactly this
// text.
TEST(FlowFacts, Messages) {
  struct Case {
    const char* name;
    std::vector<bytecode::Proto> protos;
    const char* message;
  };
  // The targets follow from position + offset + 1. In two words of code the exit is position 2, so
  // a JUMP at 0 with D 2 reaches 3, one too far, and so does a LOADB at 0 with C 2. JUMPBACK at 1
  // with D -3 reaches -1. JUMPIF at 0 with D 1 lands on 2, the AUX word of the GETIMPORT at 1. In
  // the trampoline row the JUMP at 0 leads to the JUMPX at 1, which goes on to 102; the message
  // names word 0, where the path began. A stack size of 8 allows registers 0 to 7, so 9 is
  // refused.
  const Case cases[] = {
      {"no instructions", {testing::proto({})}, "Empty instruction stream"},
      {"undecodable", {testing::proto({0xFFu})}, "Unknown opcode 255 at word 0"},
      {"a jump one word past the exit", {testing::proto({ad(bytecode::op::JUMP, 0, 2), abc(bytecode::op::RETURN, 0, 1)})},
       "Invalid control-flow target at word 0"},
      {"a jump before the code",
       {testing::proto({abc(bytecode::op::NOP, 0), ad(bytecode::op::JUMPBACK, 0, -3), abc(bytecode::op::RETURN, 0, 1)})},
       "Invalid control-flow target at word 1"},
      {"a test into an AUX word",
       {testing::proto({ad(bytecode::op::JUMPIF, 0, 1), ad(bytecode::op::GETIMPORT, 1, 0), 0x40000000u, abc(bytecode::op::RETURN, 0, 1)})},
       "Invalid control-flow target at word 0"},
      {"a LOADB skip past the exit", {testing::proto({abc(bytecode::op::LOADB, 0, 1, 2), abc(bytecode::op::RETURN, 0, 1)})},
       "Invalid control-flow target at word 0"},
      {"a trampoline out of the code",
       {testing::proto({ad(bytecode::op::JUMP, 0, 0), jumpx(100), abc(bytecode::op::RETURN, 0, 1)})},
       "Invalid control-flow target at word 0"},
      {"a CAPTURE no closure claims", {testing::proto({abc(bytecode::op::CAPTURE, 0, 0), abc(bytecode::op::RETURN, 0, 1)})},
       "Orphan CAPTURE instruction"},
      {"a closure missing its CAPTURE",
       {withChildren(testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::RETURN, 0, 1)}), {1}), oneUpvalue},
       "Invalid closure capture at word 1"},
      {"a closure of a missing child",
       {testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::RETURN, 0, 1)})},
       "Invalid child closure index"},
      {"a compare with a register outside the frame",
       {testing::proto({ad(bytecode::op::JUMPIFEQ, 0, 1), 9, abc(bytecode::op::RETURN, 0, 1)})},
       "Invalid register 9 (stack size 8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytecode::Bytecode bc = testing::bytecodeOf(c.protos);
    auto f = computeFacts(testing::sourceOf(bc), 0);
    // The error is only there to read when the computation failed, so a success has to end the
    // test here.
    ASSERT_FALSE(f.ok());
    EXPECT_TRUE(f.error().isDecompile());
    EXPECT_EQ(f.error().message, c.message);
  }
}

TEST(FlowFacts, TakesTheProgramsInstructionsAndErrors) {
  // The program's decoding stands in for the prototype's code: here that of
  // another bytecode, a function of two instructions whose words would
  // decode otherwise.
  bytecode::Bytecode bc = testing::bytecodeOf({testing::proto({abc(bytecode::op::NOP, 0), abc(bytecode::op::NOP, 0)}), testing::proto({0xEEu})});
  // A copy whose code words are then replaced, so that the program and `bc` disagree about both
  // prototypes.
  bytecode::Bytecode other = bc;
  // Two words, as many as the prototype in `bc` has, so every decoded position also exists there.
  other.protos[0].code = {ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 2)};
  // This one decodes, while the word 0xEE in `bc` does not.
  other.protos[1].code = {abc(bytecode::op::RETURN, 0, 1)};
  const bytecode::DecodedProgram program(other, false);
  // `bc` supplies the prototypes, and the program supplies the instructions decoded from `other`.
  const FactSource source{bc, false, &program, nullptr};
  auto f = computeFacts(source, 0);
  ASSERT_TRUE(f.ok()) << f.error().message;
  // The words in `bc` would have given two NOPs. B repeats the low byte of D, hence LOADN's 1 and
  // RETURN's 2 each appear twice.
  EXPECT_EQ(dumpFacts(*f).at("instructions"), "LOADN(0,1,0,1,0)@0 RETURN(0,2,0,2,0)@1 ");
  // The program still holds its instructions after the facts were built from them.
  EXPECT_EQ((*program.find(0))->insts.at(1).name, "RETURN");
  // Succeeds only if the prototype's own word is never decoded, since that would fail.
  EXPECT_TRUE(computeFacts(source, 1).ok());

  // A program's decoder error is the facts' error; without a program the
  // prototype's own code is decoded.
  const bytecode::DecodedProgram own(bc, false);
  // Here the program comes from `bc` itself, so its entry for prototype 1 is a decoder error.
  auto g = computeFacts(FactSource{bc, false, &own, nullptr}, 1);
  ASSERT_FALSE(g.ok());
  // Compared with what the decoder says when called directly, so the test does not depend on the
  // wording.
  EXPECT_EQ(g.error().message, bytecode::decodeInstructions(false, bc.protos[1]).error().message);
  // The same prototype as in the first computation, now without a program, gives its own two NOPs.
  auto h = computeFacts(testing::sourceOf(bc), 0);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dumpFacts(*h).at("instructions"), "NOP(0,0,0,0,0)@0 NOP(0,0,0,0,0)@1 ");
}

// The facts may rewrite instructions, but the decoded program can serve several computations, so
// the rewriting has to happen on a copy.
TEST(FlowFacts, UnthreadsACopyOfTheProgramsInstructions) {
  // The RETURN at 2 repeats the one at 4 on the line of its branch's CALL.
  bytecode::Proto p = testing::proto({ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1),
                            abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 1)});
  p.lineInfo = {1, 2, 2, 3, 3};
  const bytecode::Bytecode bc = testing::bytecodeOf({p});
  const bytecode::DecodedProgram program(bc, false);
  const FactSource source{bc, false, &program, nullptr};
  auto first = computeFacts(source, 0);
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The repeated RETURN has become a jump to the one at word 4.
  EXPECT_EQ(first->instructions.at(2).name, "JUMP");
  // Word 2 leads to 4 and no longer straight to the exit at 5, so both branches meet at the last
  // RETURN.
  EXPECT_EQ(dumpFacts(*first).at("successors"), "0:[1,3] 1:[2] 2:[4] 3:[4] 4:[5] 5:[]");
  // In the program, word 2 is still a RETURN.
  EXPECT_EQ((*program.find(0))->insts.at(2).name, "RETURN");
  auto again = computeFacts(source, 0);
  ASSERT_TRUE(again.ok());
  // Compares every dumped field. A first computation that had changed the program would give the
  // second one different input.
  EXPECT_EQ(dumpFacts(*again), dumpFacts(*first));
  // Without a program the instructions are decoded inside computeFacts, and the same rewriting
  // must take place on that path.
  auto decodedHere = computeFacts(testing::sourceOf(bc), 0);
  ASSERT_TRUE(decodedHere.ok());
  EXPECT_EQ(dumpFacts(*decodedHere), dumpFacts(*first));
}

TEST(FlowFacts, ParameterTypesComeFromTheResolver) {
  // Two parameters, in registers 0 and 1; the RETURN with B 2 gives back one value.
  bytecode::Proto p = testing::proto({ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::RETURN, 1, 2)}, 4, 2);
  // Declared types that differ from the resolver's answer below, so the test can tell which of the
  // two ended up in the facts.
  p.paramTypes = {"number", ""};
  const bytecode::Bytecode bc = testing::bytecodeOf({p});

  // Without a resolver the facts know no parameter types, not even declared ones.
  auto plain = computeFacts(testing::sourceOf(bc), 0);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->paramTypes.empty());

  // The resolver sees the prototype and the finished flow data.
  int asked = 0;
  // The lambda captures locals by reference, which works because computeFacts calls it before
  // returning. Its checks use EXPECT and not ASSERT, because a failed ASSERT returns without a
  // value, which a function with a result cannot do.
  const FactSource source{bc, false, nullptr, [&](const Facts& f, const bytecode::Proto& proto) {
                            ++asked;
                            // Equal addresses mean that the resolver is given the caller's own
                            // prototype and not a copy.
                            EXPECT_EQ(&proto, &bc.protos[0]);
                            // The summary is already filled in at this point: RETURN with B 2
                            // returns 2 - 1 = 1 value.
                            EXPECT_EQ(f.summary.maxReturns, 1);
                            // Definitions and uses must be ready before the resolver runs, so that
                            // it can rely on them.
                            EXPECT_TRUE(f.defUse.has_value());
                            return std::vector<std::string>{"number", "vector"};
                          }};
  auto f = computeFacts(source, 0);
  ASSERT_TRUE(f.ok());
  // One computation asks once for all parameters together, not once for each.
  EXPECT_EQ(asked, 1);
  // The answer is stored as it was given: the second entry is "vector", which the prototype did
  // not declare.
  EXPECT_EQ(f->paramTypes, (std::vector<std::string>{"number", "vector"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::flow
