#include "decompiler/function/emitter_facts.h"

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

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

Result<const std::unordered_set<int>*> cachedWrittenUpvalues(Emitter& e, int index) {
  // A hit needs no fact source (building one copies the type resolver).
  if (auto it = e.writtenCache_.find(index); it != e.writtenCache_.end()) return &it->second;
  return flow::writtenUpvalues(factSourceOf(e), e.factCache_, e.writtenCache_, index);
}

Result<flow::Facts> computeLivenessFacts(const Emitter& e, int index, const bytecode::InstructionMap& insts,
                                   const std::vector<int>& order) {
  return flow::computeLivenessFacts(e.code(), e.request().roblox(), index, insts, order);
}

namespace {

// The global names prototype i itself reads or writes, and the prototypes
// its closures create, in code order. A prototype whose facts fail has neither.
void ownGlobals(Emitter& e, int i, std::set<std::string>& names, std::vector<int>* children) {
  auto f = getFacts(e, i);
  if (!f.ok()) return;
  const flow::Facts& fs = **f;
  const bytecode::Proto& p = e.proto(i);
  // Code names the same few globals again and again: each constant is
  // looked at once.
  std::vector<std::uint8_t> seen;
  auto add = [&](std::int64_t index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= p.constants.size()) return;
    if (seen.empty()) seen.resize(p.constants.size(), 0);
    if (seen[static_cast<std::size_t>(index)] != 0) return;
    seen[static_cast<std::size_t>(index)] = 1;
    auto name = e.stringConstant(index, p);
    if (name.ok() && bytecode::isIdentifier(*name)) names.emplace(*name);
  };
  for (int pc : fs.pcOrder) {
    const bytecode::Instruction& ins = fs.instructions.at(pc);
    if (ins.op == bytecode::op::GETGLOBAL || ins.op == bytecode::op::SETGLOBAL)
      add(ins.aux);
    else if (ins.op == bytecode::op::GETIMPORT && (ins.aux >> 30) >= 1)
      add((ins.aux >> 20) & 1023);
    if (children != nullptr && flow::isClosureOp(ins))
      if (auto c = fs.closures.find(pc); c != fs.closures.end()) children->push_back(c->second.child);
  }
}

// The union over every prototype reachable from index, each visited once:
// the walk for closures that (in hostile bytecode) create each other.
void walkGlobals(Emitter& e, int index, std::set<std::string>& names) {
  const std::size_t count = e.code().protos.size();
  std::vector<bool> visited(count, false);
  std::vector<int> work{index};
  std::vector<int> children;
  while (!work.empty()) {
    const int i = work.back();
    work.pop_back();
    if (i < 0 || static_cast<std::size_t>(i) >= count || visited[static_cast<std::size_t>(i)]) continue;
    visited[static_cast<std::size_t>(i)] = true;
    children.clear();
    ownGlobals(e, i, names, &children);
    work.insert(work.end(), children.begin(), children.end());
  }
}

}  // namespace

const std::set<std::string>& protoGlobals(Emitter& e, int index) {
  auto& cache = e.globalsCache_;
  if (auto it = cache.find(index); it != cache.end()) return it->second;

  // Each function asks for its own prototype, so the sets are built bottom
  // up, each nested prototype's once, and every set on the way is cached:
  // a parent takes its children's sets instead of walking their code again.
  // The nesting is walked from a heap stack, so no depth exhausts the
  // thread's stack. A closure back to a prototype still being walked (only
  // hostile bytecode has one) leaves the sets that depend on it incomplete:
  // they are not cached, and the root then takes the plain walk.
  const std::size_t count = e.code().protos.size();
  struct Frame {
    int proto;
    std::set<std::string> names;
    std::vector<int> children;
    std::size_t next = 0;
    bool incomplete = false;
  };
  std::vector<std::uint8_t> entered(count, 0);
  std::vector<Frame> stack;
  auto enter = [&](int i) {
    entered[static_cast<std::size_t>(i)] = 1;
    Frame frame{i, {}, {}, 0, false};
    ownGlobals(e, i, frame.names, &frame.children);
    stack.push_back(std::move(frame));
  };
  if (index >= 0 && static_cast<std::size_t>(index) < count) enter(index);
  bool rootIncomplete = false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      const int c = top.children[top.next++];
      if (c < 0 || static_cast<std::size_t>(c) >= count) continue;
      if (auto it = cache.find(c); it != cache.end()) {
        top.names.insert(it->second.begin(), it->second.end());
      } else if (entered[static_cast<std::size_t>(c)] != 0) {
        top.incomplete = true;  // on the stack, or finished incomplete
      } else {
        enter(c);  // `top` may dangle from here on
      }
      continue;
    }
    Frame done = std::move(top);
    stack.pop_back();
    if (stack.empty()) {
      rootIncomplete = done.incomplete;
      if (!rootIncomplete) return cache.emplace(done.proto, std::move(done.names)).first->second;
      break;
    }
    Frame& parent = stack.back();
    if (done.incomplete) {
      parent.incomplete = true;
      continue;
    }
    const std::set<std::string>& names = cache.emplace(done.proto, std::move(done.names)).first->second;
    parent.names.insert(names.begin(), names.end());
  }
  std::set<std::string>& names = cache[index];
  if (rootIncomplete) walkGlobals(e, index, names);
  return names;
}

}  // namespace mordwyn::decompiler::function
