// A function for the structuring tests: real flow facts of a small code-word
// function, the expression fake's answers, and operand code translated by a
// stand-in that the test can make leave statements or spend the function's
// bookkeeping.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decompiler/expr/fake_function.h"
#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler::structure::structuretest {

class StructureFake : public expr::exprtest::FakeFunctionOf<StructureContext> {
 public:
  using FakeFunctionOf::FakeFunctionOf;

  // Operand code at these positions writes a statement line.
  std::vector<int> statementAt;
  // Operand code at these positions takes an extra local and records a
  // closure hint, as a value that needs a snapshot or names a function does.
  std::vector<int> spendsAt;
  // The positions translate was asked for, in order.
  std::vector<int> translated;

  // Any other instruction defines its register A as the stub value "v<pc>".
  Result<int> translate(expr::Block& b, const bytecode::Instruction& ins) override {
    translated.push_back(ins.pc);
    if (contains(spendsAt, ins.pc)) {
      addSnapshot();
      addClosureHint({"v" + std::to_string(ins.pc), "spent", false, false});
    }
    if (contains(statementAt, ins.pc)) {
      b.emit("call" + std::to_string(ins.pc) + "()");
      return ins.nextPC;
    }
    expr::Value v;
    v.text = "v" + std::to_string(ins.pc);
    v.prec = expr::kPrecAtom;
    MORDWYN_TRY(b.define(ins.a, v, ins.pc));
    return ins.nextPC;
  }
  // A body or region is one marker line (after a body's prologue).
  Result<RegionResult> walkBody(int start, int end, LoopInfo*, int, const BodyScope& scope) override {
    RegionResult r;
    r.lines = scope.prologue;
    r.lines.push_back(format("-- body %d %d", start, end));
    return r;
  }
  Result<RegionResult> walkRegion(int start, int end, LoopInfo* loop, int join, const bytecode::Instruction*) override {
    return walkBody(start, end, loop, join, {});
  }
  Result<text::Lines> walkInstruction(int start, int stop) override {
    return text::Lines{format("-- walk %d %d", start, stop)};
  }
  Result<std::string> constantLiteral(long long index) const override { return format("\"k%lld\"", index); }
  Result<std::string> methodName(const bytecode::Instruction&) const override { return std::string("Method"); }

 private:
  static bool contains(const std::vector<int>& pcs, int pc) {
    for (int p : pcs)
      if (p == pc) return true;
    return false;
  }
};

}  // namespace mordwyn::decompiler::structure::structuretest
