// Structured emission and the dispatch form must name the same latch for
// every for loop of real compiler output, long-jump trampolines included.
#include <gtest/gtest.h>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/function/function_state.h"
#include "decompiler/structure/dispatcher.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::structure {
namespace {

// Parses saved bytecode of compiled loops at several optimisation levels, builds a function in
// dispatch mode for each prototype and asks two sources for the latch of each for-loop
// preparation. One is the latch map in the flow facts, the other the loop map of the dispatcher
// made from that same function; both are keyed by the word of the preparation. The two entries
// must name the same word.
TEST(DispatchLatches, AgreeWithTheFlowFactsOnCompiledLoops) {
  for (const char* name : {"control_flow.O0g0", "control_flow.O2g2", "large_loops.O0g0", "large_loops.O1g1",
                           "large_loops.O2g2"}) {
    const std::vector<std::uint8_t> bytes = testing::readData(std::string("roundtrip/bytecode/") + name + ".luauc");
    Result<bytecode::Bytecode> bc = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(bc.ok()) << name;
    function::Emitter e = function::newEmitter(*bc, request::OpcodeEncoding::standard);
    int loops = 0;
    for (int index = 0; index < static_cast<int>(bc->protos.size()); ++index) {
      Result<std::unique_ptr<function::Function>> fn = function::newFunction(e, index, index == bc->main, 0, {}, expr::EmissionMode::dispatch, {});
      ASSERT_TRUE(fn.ok()) << name << ": " << fn.error().message;
      Result<Dispatcher> d = newDispatcher(**fn);
      ASSERT_TRUE(d.ok()) << name << ": " << d.error().message;
      const flow::Facts& f = (*fn)->flowFacts();
      for (int pc : f.pcOrder) {
        const bytecode::Instruction& ins = f.instructions.at(pc);
        if (!bytecode::opcodeTables().forPrepOps.contains(ins)) continue;
        ++loops;
        const std::optional<bytecode::Instruction>* fromFacts = f.latches.find(pc);
        // The map can lack the preparation or hold an empty optional for it, so both are ruled out
        // before the optional is dereferenced below.
        ASSERT_TRUE(fromFacts != nullptr && fromFacts->has_value()) << name << " prep " << pc;
        ASSERT_TRUE(d->loops.contains(pc)) << name << " prep " << pc;
        EXPECT_EQ(d->loops.at(pc).pc, (*fromFacts)->pc) << name << " prep " << pc;
      }
    }
    // Without this count a program in which no preparation was recognised would pass with nothing
    // compared.
    EXPECT_GT(loops, 0) << name;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::structure
