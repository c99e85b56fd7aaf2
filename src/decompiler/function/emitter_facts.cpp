#include "decompiler/function/emitter_facts.h"

#include <cstdint>
#include <variant>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/inference/param_types.h"

namespace mordwyn::decompiler::function {

flow::FactSource factSourceOf(const Emitter& e) {
  return flow::FactSource{e.code(), e.request_.roblox(), &e.decoded_, inference::paramTypeResolverFor(e.request_.detector())};
}

Result<std::shared_ptr<const flow::Facts>> getFacts(Emitter& e, int index) {
  return flow::getFacts(factSourceOf(e), e.factCache_, index);
}

flow::PrecomputeReport precomputeFacts(Emitter& e, const flow::PrecomputeOptions& options) {
  return flow::precomputeFacts(factSourceOf(e), e.factCache_, options);
}

std::optional<flow::ProtoSummary> protoSummary(Emitter& e, int index) {
  return flow::protoSummary(factSourceOf(e), e.factCache_, index);
}

Result<std::unordered_set<int>> writtenUpvalues(Emitter& e, int index, const std::unordered_set<int>* visiting) {
  return flow::writtenUpvalues(factSourceOf(e), e.factCache_, e.writtenCache_, index, visiting);
}

Result<flow::Facts> computeLivenessFacts(const Emitter& e, int index, const bytecode::InstructionMap& insts,
                                   const std::vector<int>& order) {
  return flow::computeLivenessFacts(e.code(), e.request().roblox(), index, insts, order);
}

const std::set<std::string>& protoGlobals(Emitter& e, int index) {
  if (auto it = e.globalsCache_.find(index); it != e.globalsCache_.end()) return it->second;
  std::set<std::string>& names = e.globalsCache_[index];

  // Nested closures are walked from a work list, so that no nesting depth can
  // exhaust the stack; the visited set makes a shared prototype count once.
  const std::size_t count = e.code().protos.size();
  std::vector<bool> visited(count, false);
  std::vector<int> work{index};
  while (!work.empty()) {
    const int i = work.back();
    work.pop_back();
    if (i < 0 || static_cast<std::size_t>(i) >= count || visited[static_cast<std::size_t>(i)]) continue;
    visited[static_cast<std::size_t>(i)] = true;
    auto f = getFacts(e, i);
    if (!f.ok()) continue;
    const flow::Facts& fs = **f;
    const bytecode::Proto& p = e.proto(i);
    for (int pc : fs.pcOrder) {
      const bytecode::Instruction& ins = fs.instructions.at(pc);
      if (ins.op == bytecode::op::GETGLOBAL || ins.op == bytecode::op::SETGLOBAL) {
        if (auto name = e.globalName(ins.aux, p); name.ok()) names.insert(std::move(name).value());
      } else if (ins.op == bytecode::op::GETIMPORT && (ins.aux >> 30) >= 1) {
        auto root = e.stringConstant((ins.aux >> 20) & 1023, p);
        if (root.ok() && bytecode::isIdentifier(*root)) names.emplace(*root);
      }
      if (auto c = fs.closures.find(pc); c != fs.closures.end()) work.push_back(c->second.child);
    }
  }
  return names;
}

}  // namespace mordwyn::decompiler::function
