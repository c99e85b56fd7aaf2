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
struct BenchCode {
  // The facts are computed from bc, so the finished proto has to be moved into it first. Six words
  // per group and one RETURN make 6001 words for 1000 groups.
  explicit BenchCode(int groups) {
    bytecode::Proto p;
    p.stackSize = 8;
    p.parameters = 1;
    for (int g = 0; g < groups; ++g) {
      // The remainder keeps the literal between 0 and 99, so the generated text stays short
      // however many groups there are.
      p.code.push_back(ad(bytecode::op::LOADN, 1, g % 100));
      // Register 0 is the parameter. Register 1 is read here and again by the MUL, so one loaded
      // value has two uses.
      p.code.push_back(abc(bytecode::op::ADD, 2, 1, 0));
      p.code.push_back(abc(bytecode::op::MUL, 3, 2, 1));
      // The call reads its callee from register 4 and its argument from register 5, so the
      // parameter and the product are copied there first.
      p.code.push_back(abc(bytecode::op::MOVE, 4, 0));
      p.code.push_back(abc(bytecode::op::MOVE, 5, 3));
      p.code.push_back(abc(bytecode::op::CALL, 4, 2, 1));
    }
    p.code.push_back(abc(bytecode::op::RETURN, 0, 1));
    for (std::size_t i = 0; i < p.code.size(); ++i) p.lineInfo.push_back(static_cast<std::int64_t>(i / 3 + 1));
    bc.protos.push_back(std::move(p));
    auto computed = flow::computeFacts(flow::FactSource{bc, false, nullptr, nullptr}, 0);
    if (!computed.ok()) throw InternalFault(computed.error().message);
    f = std::move(computed).value();
  }

  // The frame points into this object's bc and f, so it must not outlive them, and bc.protos must
  // not grow while it is in use.
  expr::FunctionFrame frame() const {
    expr::FunctionFrame out;
    out.proto = &bc.protos[0];
    out.flow = &f;
    out.main = true;
    return out;
  }

  bytecode::Bytecode bc;
  flow::Facts f;
};

// Generated names only: no register has a source name.
class BenchNames final : public expr::NameService {
 public:
  Result<std::string> registerName(int r) const override { return "r" + std::to_string(r); }
  std::string parameterName(int j) const override { return "r" + std::to_string(j); }
  std::string locVarNameAt(int, int) const override { return ""; }
  std::string locVarNameAtDef(int, int, int, std::span<const int>) const override { return ""; }
  std::string allocDebugName(std::string_view) override { return ""; }
  // Numbering starts at 8, the proto's stack size, so a fresh name cannot equal one of the real
  // registers r0 to r7.
  std::string freshDeadRegName() override { return "r" + std::to_string(8 + seq_++); }
  bool nameLoopVariable(int, int) override { return false; }
  void forgetLoopVariable(int) override {}

 private:
  int seq_ = 0;
};

// The function state the block needs, for one generated function.
class BenchFunction : public BenchCode, public expr::FunctionContext {
 public:
  // BenchCode must stay the first base: frame() hands out pointers to its members, which have to
  // be built before FunctionContext receives them. names_ is built after both bases, so it is
  // attached in the body.
  explicit BenchFunction(int groups) : BenchCode(groups), expr::FunctionContext(frame()) { attachNames(names_); }

 private:
  BenchNames names_;
};

void translate(BenchFunction& fn, expr::Block& b) {
  for (int pc : fn.f.pcOrder) {
    const bytecode::Instruction& ins = fn.f.instructions.at(pc);
    Status s;
    switch (ins.op) {
      case bytecode::op::LOADN:
        s = b.define(ins.a, expr::newValue(std::to_string(ins.d), expr::kPrecAtom), pc);
        break;
      case bytecode::op::MOVE: {
        const expr::Operand ops[] = {expr::makeOperand(ins.b, pc)};
        auto v = b.take(ops);
        s = v.ok() ? b.define(ins.a, (*v)[0], pc) : Status(v.takeError());
        break;
      }
      case bytecode::op::ADD:
      case bytecode::op::MUL: {
        const expr::Operand ops[] = {expr::makeOperand(ins.b, pc), expr::makeOperand(ins.c, pc)};
        auto v = b.take(ops, {pc});
        if (!v.ok()) {
          s = v.takeError();
          break;
        }
        const expr::BinaryOp o = ins.op == bytecode::op::ADD ? expr::BinaryOp::Add : expr::BinaryOp::Mul;
        s = b.define(ins.a, expr::binaryExpr(o, (*v)[0], (*v)[1], {pc}), pc);
        break;
      }
      case bytecode::op::CALL: {
        expr::Operand callee = expr::makeOperand(ins.a, pc);
        callee.prefix = true;
        const expr::Operand ops[] = {callee, expr::makeOperand(ins.a + 1, pc)};
        auto v = b.take(ops, {pc});
        if (!v.ok()) {
          s = v.takeError();
          break;
        }
        // The statement carries the effects of the callee, then those of the argument, then the
        // call's own pc, in the order they are evaluated.
        expr::EffectList effects = (*v)[0].effects;
        effects.append((*v)[1].effects);
        effects.push_back(pc);
        s = b.statementAt((*v)[0].text + "(" + (*v)[1].text + ")", effects, pc, pc);
        break;
      }
      case bytecode::op::RETURN:
        s = b.finishReturnAt("return", {}, pc, pc);
        break;
      // Other opcodes are skipped without an error. BenchCode emits just the six handled above, so
      // an opcode added there needs a case here too.
      default:
        break;
    }
    if (!s.ok()) throw InternalFault(s.error().message);
  }
}

void BM_StatementBlockStraightLine(benchmark::State& state) {
  BenchFunction fn(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new block for each iteration, since translate fills it; fn is built once and shared by all
    // iterations.
    expr::Block b = expr::newBlock(fn, 0, static_cast<int>(fn.proto().code.size()));
    translate(fn, b);
    benchmark::DoNotOptimize(b.lines().data());
  }
  // Items are instructions, so a steady rate from 1000 to 50000 groups means the time per
  // instruction stays flat.
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(fn.f.pcOrder.size()));
}
BENCHMARK(BM_StatementBlockStraightLine)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler
