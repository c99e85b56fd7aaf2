// A stand-in for the function being emitted, for the statement block's tests:
// real flow facts of a small code-word function, everything else set by hand.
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

namespace mordwyn::decompiler::exprtest {

// Context: the interface the fake stands in for, FunctionContext or one
// that extends it (the structuring tests add what they need on top).
template <class Context>
class FakeFunctionOf : public Context {
 public:
  // lines: one source line per code word, or empty for none; children: the
  // functions NEWCLOSURE D creates, in order.
  explicit FakeFunctionOf(std::vector<std::uint32_t> code, int stackSize = 8, int params = 0,
                          std::vector<std::int64_t> lines = {}, std::vector<Proto> children = {}) {
    Proto p = testing::proto(std::move(code), stackSize, params);
    p.LineInfo = std::move(lines);
    std::vector<Proto> protos{std::move(p)};
    for (Proto& c : children) {
      protos[0].Children.push_back(static_cast<std::int64_t>(protos.size()));
      protos.push_back(std::move(c));
    }
    bc = testing::bytecodeOf(std::move(protos));
    auto computed = computeFacts(testing::sourceOf(bc), 0);
    if (!computed.ok()) throw std::runtime_error("facts: " + computed.error().message);
    f = std::move(computed).value();
  }

  Bytecode bc;
  facts f;
  bool main = true;
  bool normal = true;
  bool dispatchForm = false;
  bool exact = false;
  std::string pfx = "r";
  int baseReg = 0;
  regMask boxed;
  int room = 50;
  int snapshots = 0;
  regMask assigned;
  std::vector<closureDebugHint> hints;
  std::set<std::string> helpers;
  std::map<std::pair<int, int>, int> valCap;       // (definition pc, register) -> closure pc
  std::map<std::pair<int, int>, std::string> names;  // (register, pc) -> source name at pc
  std::map<std::pair<int, int>, std::string> defNames;  // (register, last pc) -> name after the write
  std::set<std::string> taken;
  int seq = 0;

  const Proto& proto() const override { return bc.Protos[0]; }
  const facts& flowFacts() const override { return f; }
  const Proto* protoAt(long long index) const override {
    return index >= 0 && static_cast<std::size_t>(index) < bc.Protos.size() ? &bc.Protos[static_cast<std::size_t>(index)]
                                                                              : nullptr;
  }
  bool isMain() const override { return main; }
  bool normalMode() const override { return normal; }
  bool dispatch() const override { return dispatchForm; }
  bool exactMode() const override { return exact; }
  const std::string& prefix() const override { return pfx; }
  int base() const override { return baseReg; }
  bool isBoxed(int reg) const override { return boxed.has(reg); }
  Result<int> checkRegister(int r) const override {
    if (r < 0 || r >= proto().StackSize)
      return Error::decompile(format("Invalid register %d (stack size %d)", r, proto().StackSize));
    return r;
  }
  Result<std::string> readText(int r) const override {
    MORDWYN_TRY(checkRegister(r));
    std::string n = pfx + std::to_string(r + baseReg);
    return boxed.has(r) ? n + "[1]" : n;
  }
  std::string helper(std::string_view word) override {
    helpers.insert(std::string(word));
    return pfx + "_" + std::string(word);
  }
  std::string locVarNameAt(int r, int pc) const override {
    auto it = names.find({r, pc});
    return it == names.end() ? "" : it->second;
  }
  std::string locVarNameAtDef(int r, int last, int, std::span<const int>) const override {
    auto it = defNames.find({r, last});
    return it == defNames.end() ? "" : it->second;
  }
  bool isGeneratedReg(std::string_view name) const override {
    if (name.size() <= pfx.size() || !name.starts_with(pfx)) return false;
    for (char c : name.substr(pfx.size()))
      if (c < '0' || c > '9') return false;
    return true;
  }
  bool hasLineInfo() const override { return !proto().LineInfo.empty() && proto().LineInfo.size() == proto().Code.size(); }
  int lineAt(int pc) const override {
    const auto& li = proto().LineInfo;
    return pc >= 0 && static_cast<std::size_t>(pc) < li.size() ? static_cast<int>(li[static_cast<std::size_t>(pc)]) : 0;
  }
  int target(const Instruction& ins) const override { return jumpTarget(proto().Code, false, ins); }
  int snapshotRoom() const override { return room - snapshots; }
  void addSnapshot() override { ++snapshots; }
  bool isAssigned(int reg) const override { return assigned.has(reg); }
  void markAssigned(int reg) override { assigned.add(reg); }
  void addClosureHint(closureDebugHint hint) override { hints.push_back(std::move(hint)); }
  std::optional<int> valCaptureDefCap(int defPC, int reg) const override {
    auto it = valCap.find({defPC, reg});
    if (it == valCap.end()) return std::nullopt;
    return it->second;
  }
  int deadRegSeq() const override { return seq; }
  void advanceDeadRegSeq() override { ++seq; }
  bool nameTaken(std::string_view name) const override { return taken.count(std::string(name)) != 0; }
  void recordUsedName(std::string name) override { taken.insert(std::move(name)); }
};

class FakeFunction : public FakeFunctionOf<FunctionContext> {
 public:
  using FakeFunctionOf::FakeFunctionOf;
};

}  // namespace mordwyn::decompiler::exprtest
