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

namespace mordwyn::decompiler::structuretest {

class StructureFake : public exprtest::FakeFunctionOf<structureContext> {
 public:
  using FakeFunctionOf::FakeFunctionOf;

  // Operand code at these positions writes a statement line.
  std::vector<int> statementAt;
  // Operand code at these positions takes an extra local and records a
  // closure hint, as a value that needs a snapshot or names a function does.
  std::vector<int> spendsAt;

  // Any other instruction defines its register A as the stub value "v<pc>".
  Result<int> translate(block& b, const Instruction& ins) override {
    if (contains(spendsAt, ins.PC)) {
      addSnapshot();
      addClosureHint({"v" + std::to_string(ins.PC), "spent", false, false});
    }
    if (contains(statementAt, ins.PC)) {
      b.emit("call" + std::to_string(ins.PC) + "()");
      return ins.NextPC;
    }
    Value v;
    v.Text = "v" + std::to_string(ins.PC);
    v.Prec = kPrecAtom;
    MORDWYN_TRY(b.define(ins.A, v, ins.PC));
    return ins.NextPC;
  }
  // A body or region is one marker line (after a body's prologue).
  Result<regionResult> walkBody(int start, int end, loopInfo*, int, const bodyScope& scope) override {
    regionResult r;
    r.lines = scope.prologue;
    r.lines.push_back(format("-- body %d %d", start, end));
    return r;
  }
  Result<regionResult> walkRegion(int start, int end, loopInfo* loop, int join, const Instruction*) override {
    return walkBody(start, end, loop, join, {});
  }
  Result<Lines> walkInstruction(int start, int stop) override {
    return Lines{format("-- walk %d %d", start, stop)};
  }
  Result<std::string> constantLiteral(long long index) const override { return format("\"k%lld\"", index); }
  Result<std::string> methodName(const Instruction&) const override { return std::string("Method"); }

 private:
  static bool contains(const std::vector<int>& pcs, int pc) {
    for (int p : pcs)
      if (p == pc) return true;
    return false;
  }
};

}  // namespace mordwyn::decompiler::structuretest
