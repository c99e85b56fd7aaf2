// A stand-in for the function being emitted, for the statement block's tests:
// real flow facts of a small code-word function, a frame and names set by
// hand.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/expr/function_context.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/facts_code.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::expr::exprtest {

// The prototypes and their facts, made before the context that reads them.
struct FakeCode {
  // lines: one source line per code word, or empty for none; children: the
  // functions NEWCLOSURE D creates, in order.
  FakeCode(std::vector<std::uint32_t> code, int stackSize, int params, std::vector<std::int64_t> lines,
           std::vector<bytecode::Proto> children) {
    bytecode::Proto p = testing::proto(std::move(code), stackSize, params);
    p.lineInfo = std::move(lines);
    std::vector<bytecode::Proto> protos{std::move(p)};
    for (bytecode::Proto& c : children) {
      protos[0].children.push_back(static_cast<std::int64_t>(protos.size()));
      protos.push_back(std::move(c));
    }
    bc = testing::bytecodeOf(std::move(protos));
    auto computed = flow::computeFacts(testing::sourceOf(bc), 0);
    if (!computed.ok()) throw std::runtime_error("facts: " + computed.error().message);
    f = std::move(computed).value();
  }

  FunctionFrame initialFrame() const {
    FunctionFrame frame;
    frame.proto = &bc.protos[0];
    frame.flow = &f;
    frame.protos = bc.protos;
    frame.main = true;
    return frame;
  }

  bytecode::Bytecode bc;
  flow::Facts f;
};

// Context: the class the fake stands in for, FunctionContext or one that
// extends it (the structuring tests add what they need on top). The fake is
// its own names service: generated names, with source names set by hand.
template <class Context>
class FakeFunctionOf : public FakeCode, public Context, public NameService {
 public:
  explicit FakeFunctionOf(std::vector<std::uint32_t> code, int stackSize = 8, int params = 0,
                          std::vector<std::int64_t> lines = {}, std::vector<bytecode::Proto> children = {})
      : FakeCode(std::move(code), stackSize, params, std::move(lines), std::move(children)),
        Context(initialFrame()) {
    this->attachNames(*this);
  }

  // The frame, for a test to set the mode, the exact flag, the prefix, the
  // base or the boxed registers before it makes a block.
  FunctionFrame& frame() { return this->frameForSetup(); }
  // Closures capture the value of register reg defined at defPC by value,
  // the last of them at closurePC.
  void setValCapture(int defPC, int reg, int closurePC) { this->recordValCapture(defPC, reg, closurePC); }
  // Spends extra locals until `room` are left.
  void leaveRoom(int room) {
    while (this->snapshotRoom() > room) this->addSnapshot();
  }

  std::map<std::pair<int, int>, std::string> recordNames;  // (register, pc) -> source name at pc
  std::map<std::pair<int, int>, std::string> defNames;     // (register, last pc) -> name after the write
  std::set<std::string> taken;
  std::map<int, std::string> loopNames;
  int seq = 0;

  // NameService.
  Result<std::string> registerName(int r) const override {
    MORDWYN_TRY(this->checkRegister(r));
    if (!this->normalMode()) return format("%s_registers[%d]", this->prefix().c_str(), r);
    if (auto it = loopNames.find(r); it != loopNames.end()) return it->second;
    return this->prefix() + std::to_string(r + this->base());
  }
  std::string parameterName(int j) const override { return this->prefix() + std::to_string(j + this->base()); }
  std::string locVarNameAt(int r, int pc) const override {
    auto it = recordNames.find({r, pc});
    return it == recordNames.end() ? "" : it->second;
  }
  std::string locVarNameAtDef(int r, int last, int, std::span<const int>) const override {
    auto it = defNames.find({r, last});
    return it == defNames.end() ? "" : it->second;
  }
  std::string allocDebugName(std::string_view name) override { return std::string(name); }
  std::string freshDeadRegName() override {
    for (;;) {
      std::string n = this->prefix() + std::to_string(this->base() + this->proto().stackSize + seq++);
      if (taken.insert(n).second) return n;
    }
  }
  bool nameLoopVariable(int r, int pc) override {
    const std::string n = locVarNameAt(r, pc);
    if (n.empty() || loopNames.contains(r)) return false;
    loopNames[r] = n;
    return true;
  }
  void forgetLoopVariable(int r) override { loopNames.erase(r); }
};

class FakeFunction : public FakeFunctionOf<FunctionContext> {
 public:
  using FakeFunctionOf::FakeFunctionOf;
};

}  // namespace mordwyn::decompiler::expr::exprtest
