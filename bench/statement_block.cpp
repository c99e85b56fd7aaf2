// The statement block over one long straight-line function with a source
// line for every word: loads, arithmetic folded across lines and call
// statements, driven the way instruction translation drives the block. The
// time per instruction should stay flat as the function grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/block.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/register_effects.h"
#include "decompiler/flow/facts_code.h"

namespace mordwyn::decompiler {
namespace {

using mordwyn::testing::abc;
using mordwyn::testing::ad;

// The code of one generated function and its facts, made before the
// function state that reads them.
struct benchCode {
  explicit benchCode(int groups) {
    Proto p;
    p.StackSize = 8;
    p.Parameters = 1;
    for (int g = 0; g < groups; ++g) {
      p.Code.push_back(ad(op::LOADN, 1, g % 100));
      p.Code.push_back(abc(op::ADD, 2, 1, 0));
      p.Code.push_back(abc(op::MUL, 3, 2, 1));
      p.Code.push_back(abc(op::MOVE, 4, 0));
      p.Code.push_back(abc(op::MOVE, 5, 3));
      p.Code.push_back(abc(op::CALL, 4, 2, 1));
    }
    p.Code.push_back(abc(op::RETURN, 0, 1));
    for (std::size_t i = 0; i < p.Code.size(); ++i) p.LineInfo.push_back(static_cast<std::int64_t>(i / 3 + 1));
    bc.Protos.push_back(std::move(p));
    auto computed = computeFacts(factSource{bc, false, nullptr, nullptr}, 0);
    if (!computed.ok()) throw InternalFault(computed.error().message);
    f = std::move(computed).value();
  }

  functionFrame frame() const {
    functionFrame out;
    out.proto = &bc.Protos[0];
    out.flow = &f;
    out.main = true;
    return out;
  }

  Bytecode bc;
  facts f;
};

// Generated names only: no register has a source name.
class benchNames final : public nameService {
 public:
  Result<std::string> registerName(int r) const override { return "r" + std::to_string(r); }
  std::string parameterName(int j) const override { return "r" + std::to_string(j); }
  std::string locVarNameAt(int, int) const override { return ""; }
  std::string locVarNameAtDef(int, int, int, std::span<const int>) const override { return ""; }
  std::string allocDebugName(std::string_view) override { return ""; }
  std::string freshDeadRegName() override { return "r" + std::to_string(8 + seq_++); }
  bool nameLoopVariable(int, int) override { return false; }
  void forgetLoopVariable(int) override {}

 private:
  int seq_ = 0;
};

// The function state the block needs, for one generated function.
class benchFunction : public benchCode, public FunctionContext {
 public:
  explicit benchFunction(int groups) : benchCode(groups), FunctionContext(frame()) { attachNames(names_); }

 private:
  benchNames names_;
};

void translate(benchFunction& fn, block& b) {
  for (int pc : fn.f.pcOrder) {
    const Instruction& ins = fn.f.instructions.at(pc);
    Status s;
    switch (ins.Op) {
      case op::LOADN:
        s = b.define(ins.A, newValue(std::to_string(ins.D), kPrecAtom), pc);
        break;
      case op::MOVE: {
        const operand ops[] = {makeOperand(ins.B, pc)};
        auto v = b.take(ops);
        s = v.ok() ? b.define(ins.A, (*v)[0], pc) : Status(v.takeError());
        break;
      }
      case op::ADD:
      case op::MUL: {
        const operand ops[] = {makeOperand(ins.B, pc), makeOperand(ins.C, pc)};
        auto v = b.take(ops, {pc});
        if (!v.ok()) {
          s = v.takeError();
          break;
        }
        const BinaryOp o = ins.Op == op::ADD ? BinaryOp::Add : BinaryOp::Mul;
        s = b.define(ins.A, binaryExpr(o, (*v)[0], (*v)[1], {pc}), pc);
        break;
      }
      case op::CALL: {
        operand callee = makeOperand(ins.A, pc);
        callee.prefix = true;
        const operand ops[] = {callee, makeOperand(ins.A + 1, pc)};
        auto v = b.take(ops, {pc});
        if (!v.ok()) {
          s = v.takeError();
          break;
        }
        EffectList effects = (*v)[0].Effects;
        effects.append((*v)[1].Effects);
        effects.push_back(pc);
        s = b.statementAt((*v)[0].Text + "(" + (*v)[1].Text + ")", effects, pc, pc);
        break;
      }
      case op::RETURN:
        s = b.finishReturnAt("return", {}, pc, pc);
        break;
      default:
        break;
    }
    if (!s.ok()) throw InternalFault(s.error().message);
  }
}

void BM_StatementBlockStraightLine(benchmark::State& state) {
  benchFunction fn(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    block b = newBlock(fn, 0, static_cast<int>(fn.proto().Code.size()));
    translate(fn, b);
    benchmark::DoNotOptimize(b.lines().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(fn.f.pcOrder.size()));
}
BENCHMARK(BM_StatementBlockStraightLine)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler
