// A function for the structuring tests: real flow facts of a small code-word
// function, the expression fake's answers, and operand code translated by a
// stand-in that the test can make leave statements or spend the function's
// bookkeeping.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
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
  sharedElse sharedState;
  std::map<int, std::string> debugNames;

  // Any other instruction defines its register A as the stub value "v<pc>".
  Result<int> translateInto(block& b, const Instruction& ins) override {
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
  Result<regionResult> walkBody(int start, int end, loopInfo*, int) override {
    regionResult r;
    r.lines.push_back(format("-- body %d %d", start, end));
    return r;
  }
  Result<regionResult> walkScopedBody(int start, int end, loopInfo* loop, int join, const regMask&,
                                      const std::unordered_set<std::string>&, const Lines& prologue) override {
    MORDWYN_ASSIGN_OR_RETURN(regionResult r, walkBody(start, end, loop, join));
    r.lines.insert(r.lines.begin(), prologue.begin(), prologue.end());
    return r;
  }
  Result<regionResult> walkRegion(int start, int end, loopInfo* loop, int join, const Instruction*) override {
    return walkBody(start, end, loop, join);
  }
  Result<std::string> registerName(int r) const override {
    MORDWYN_TRY(checkRegister(r));
    auto it = debugNames.find(r);
    return it != debugNames.end() ? it->second : pfx + std::to_string(r + baseReg);
  }
  std::string allocDebugName(std::string_view name) override { return std::string(name); }
  const std::string* debugName(int r) const override {
    auto it = debugNames.find(r);
    return it == debugNames.end() ? nullptr : &it->second;
  }
  void setDebugName(int r, std::string name) override { debugNames[r] = std::move(name); }
  void clearDebugName(int r) override { debugNames.erase(r); }
  std::size_t closureHintCount() const override { return hints.size(); }
  void cutClosureHints(std::size_t n) override {
    if (n < hints.size()) hints.erase(hints.begin() + static_cast<std::ptrdiff_t>(n), hints.end());
  }
  int snapshotCount() const override { return snapshots; }
  void setSnapshotCount(int n) override { snapshots = n; }
  sharedElse& shared() override { return sharedState; }

 private:
  static bool contains(const std::vector<int>& pcs, int pc) {
    for (int p : pcs)
      if (p == pc) return true;
    return false;
  }
};

}  // namespace mordwyn::decompiler::structuretest
