// The emitter's fact caches: global names of function trees, and the fact,
// summary and written-upvalue caches reached through the emitter.
#include "decompiler/function/emitter_facts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts_code.h"
#include "decompiler/flow/small_stack.h"

namespace mordwyn::decompiler::function {
namespace {

using testing::abc;
using testing::ad;

// Packs an import path as one word: the name count in the top two bits, then constant indices of
// ten bits each from bit 20 and bit 10. importOf(2, 1, 2) means two names, constants 1 and 2. The
// lowest ten bits, the third name, stay zero.
std::uint32_t importOf(unsigned count, unsigned first, unsigned second = 0) {
  return count << 30 | first << 20 | second << 10;
}

// Builds a minimal prototype. The stack size of 4 covers registers 0 to 3, the highest that code
// in these tests uses, so a test needing more registers must raise it.
bytecode::Proto proto(std::vector<std::uint32_t> code, std::vector<bytecode::Constant> constants = {},
            std::vector<std::int64_t> children = {}) {
  bytecode::Proto p;
  p.stackSize = 4;
  p.code = std::move(code);
  p.constants = std::move(constants);
  p.children = std::move(children);
  return p;
}

TEST(ProtoGlobals, NamesOfTheWholeClosureTree) {
  bytecode::Bytecode bc;
  // 0 reads print, skips a global named "end" and an import rooted at "a b",
  // and makes closures of 1 twice.
  bc.protos.push_back(proto({abc(bytecode::op::GETGLOBAL, 0), 0, abc(bytecode::op::GETGLOBAL, 1), 1, ad(bytecode::op::GETIMPORT, 2, 3),
                             importOf(1, 2), ad(bytecode::op::NEWCLOSURE, 3, 0), ad(bytecode::op::NEWCLOSURE, 3, 0),
                             abc(bytecode::op::RETURN, 0, 1)},
                            {bytecode::StringConstant{"print"}, bytecode::StringConstant{"end"}, bytecode::StringConstant{"a b"},
                             bytecode::ImportConstant{importOf(1, 2)}},
                            {1}));
  // 1 writes count, reads game.Workspace and makes a closure of 0 (a cycle)
  // and of 2, whose facts fail.
  bc.protos.push_back(proto({abc(bytecode::op::SETGLOBAL, 0), 0, ad(bytecode::op::GETIMPORT, 1, 3), importOf(2, 1, 2),
                             ad(bytecode::op::NEWCLOSURE, 2, 0), ad(bytecode::op::NEWCLOSURE, 2, 1), abc(bytecode::op::RETURN, 0, 1)},
                            {bytecode::StringConstant{"count"}, bytecode::StringConstant{"game"}, bytecode::StringConstant{"Workspace"},
                             bytecode::ImportConstant{importOf(2, 1, 2)}},
                            {0, 2}));
  // The CAPTURE comes first, with no closure instruction for it to belong to. The read of "hidden"
  // after it is well formed, so its absence from the sets below shows that a prototype whose facts
  // fail adds nothing.
  bc.protos.push_back(proto({abc(bytecode::op::CAPTURE, 0, 0), abc(bytecode::op::GETGLOBAL, 0), 0, abc(bytecode::op::RETURN, 0, 1)},
                            {bytecode::StringConstant{"hidden"}}));
  Emitter e = newEmitter(bc, request::OpcodeEncoding::standard);
  const std::set<std::string>& names = protoGlobals(e, 0);
  // "Workspace" is missing because only the first name of an import path is a global; the rest are
  // fields of it.
  EXPECT_EQ(names, (std::set<std::string>{"count", "game", "print"}));
  // Compares addresses, not contents: the second call must hand back the cached set itself.
  EXPECT_EQ(&protoGlobals(e, 0), &names);
  // 1 reaches 0 through the cycle, so both have the same names, whichever of them was the root.
  EXPECT_EQ(protoGlobals(e, 1), (std::set<std::string>{"count", "game", "print"}));
  EXPECT_TRUE(protoGlobals(e, 2).empty());
  // There are only prototypes 0 to 2, and an index past them gives an empty set instead of a
  // failure.
  EXPECT_TRUE(protoGlobals(e, 7).empty());
}

// Whichever function asks first, each set is its whole tree's: a prototype
// two parents share counts for both, and one inside a cycle below the root
// (0 -> 1, 2 -> 3 <-> 4) sees the whole cycle.
TEST(ProtoGlobals, EveryOrderOfAskingGivesTheWholeTree) {
  // Makes a prototype that reads one global and creates a closure of each child. The NEWCLOSURE
  // operand k is a position in the child list, not a prototype number: for children {1, 2}, k = 1
  // means prototype 2.
  auto reader = [](const char* name, std::vector<std::int64_t> children) {
    std::vector<std::uint32_t> code{abc(bytecode::op::GETGLOBAL, 0), 0};
    for (std::size_t k = 0; k < children.size(); ++k) code.push_back(ad(bytecode::op::NEWCLOSURE, 1, static_cast<int>(k)));
    code.push_back(abc(bytecode::op::RETURN, 0, 1));
    return proto(std::move(code), {bytecode::StringConstant{name}}, std::move(children));
  };
  bytecode::Bytecode bc;
  bc.protos = {reader("a", {1, 2}), reader("b", {3}), reader("c", {3}), reader("d", {4}), reader("e", {3})};
  // Indexed by prototype. For example, 1 leads to 3, 3 to 4 and 4 back to 3, which gives b, d and
  // e; 3 and 4 share one set because each reaches the other.
  const std::vector<std::set<std::string>> expected{
      {"a", "b", "c", "d", "e"}, {"b", "d", "e"}, {"c", "d", "e"}, {"d", "e"}, {"d", "e"}};
  const std::vector<std::vector<int>> orders{{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {1, 0, 4, 2, 3}, {3, 2, 0, 4, 1}};
  for (const std::vector<int>& order : orders) {
    // A new emitter for every order starts with empty caches. With a shared one, the first order
    // would fill them and the others would only read its results back.
    Emitter e = newEmitter(bc, request::OpcodeEncoding::standard);
    for (int i : order) EXPECT_EQ(protoGlobals(e, i), expected[static_cast<std::size_t>(i)]) << "prototype " << i;
  }
}

TEST(ProtoGlobals, DeepNestingNeedsNoDeepStack) {
  // A chain in which only the last prototype reads a global, so the name has to travel up through
  // 10000 levels. One native call frame per level would not fit the small stack.
  constexpr int depth = 10000;
  bytecode::Bytecode bc;
  // The last i is 9998, whose child 9999 is the prototype pushed after the loop.
  for (int i = 0; i + 1 < depth; ++i) bc.protos.push_back(proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, {}, {i + 1}));
  bc.protos.push_back(proto({abc(bytecode::op::GETGLOBAL, 0), 0, abc(bytecode::op::RETURN, 0, 1)}, {bytecode::StringConstant{"deep"}}));
  Emitter e = newEmitter(bc, request::OpcodeEncoding::standard);
  std::set<std::string> got;
  // Only the lookup and the copy of its result run on the small stack; the comparison is left to
  // the normal one.
  testing::runOnSmallStack([&] { got = protoGlobals(e, 0); });
  EXPECT_EQ(got, (std::set<std::string>{"deep"}));
}

TEST(EmitterFacts, CachesLiveInTheEmitter) {
  bytecode::Bytecode bc;
  for (int i = 0; i < 16; ++i) {
    // SETUPVAL writes upvalue 0, and the RETURN operand 2 is the value count plus one, so exactly
    // one value is returned. The summary and written-upvalue checks below rely on these two facts.
    bytecode::Proto p = proto({abc(bytecode::op::SETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 2)});
    p.upvalues = 1;
    bc.protos.push_back(std::move(p));
  }
  Emitter e = newEmitter(bc, request::OpcodeEncoding::standard);
  // With the second option true, no worker starts and nothing is stored. The next call on the same
  // emitter can therefore still store all 16.
  const flow::PrecomputeReport none = precomputeFacts(e, {4, true});
  EXPECT_EQ(none.workers, 0u);
  EXPECT_EQ(none.stored, 0);
  const flow::PrecomputeReport r = precomputeFacts(e, {4, false});
  EXPECT_EQ(r.workers, 4u);
  EXPECT_EQ(r.stored, 16);
  auto f = getFacts(e, 3);
  ASSERT_TRUE(f.ok());
  // Both calls must yield the same object, so the pointers are compared.
  EXPECT_EQ(f->get(), getFacts(e, 3)->get());
  const std::optional<flow::ProtoSummary> summary = protoSummary(e, 3);
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(summary->isExactSingleReturn());
  auto w = cachedWrittenUpvalues(e, 5);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ((*w)->count(0), 1u);
  EXPECT_EQ(cachedWrittenUpvalues(e, 5).value(), *w);  // the same cached set
}

}  // namespace
}  // namespace mordwyn::decompiler::function
