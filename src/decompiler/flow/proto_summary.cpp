#include "decompiler/flow/proto_summary.h"

#include <algorithm>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/def_use.h"

namespace mordwyn::decompiler::flow {

ProtoSummary analyzeProtoSummary(const bytecode::InstructionMap& insts, const std::vector<int>& order, const bytecode::Proto& proto) {
  ProtoSummary s;
  s.parameters = proto.parameters;
  s.variadic = proto.variadic;
  bool seen = false;
  for (int pc : order) {
    const bytecode::Instruction* ins = insts.get(pc);
    if (ins == nullptr || ins->op != bytecode::op::RETURN) continue;
    if (ins->b == 0) {
      s.minReturns = s.maxReturns = -1;
      return s;
    }
    const int n = ins->b - 1;
    if (!seen) {
      s.minReturns = s.maxReturns = n;
      seen = true;
    } else {
      s.minReturns = std::min(s.minReturns, n);
      s.maxReturns = std::max(s.maxReturns, n);
    }
  }
  return s;
}

std::optional<ProtoSummary> protoSummary(const FactSource& source, FactMap& cache, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= source.bytecode.protos.size()) return std::nullopt;
  auto f = getFacts(source, cache, index);
  if (!f.ok()) return std::nullopt;
  return (*f)->summary;
}

Result<const std::unordered_set<int>*> writtenUpvalues(const FactSource& source, FactMap& cache, WrittenMap& written,
                                                       int index, const std::unordered_set<int>* visiting) {
  if (auto it = written.find(index); it != written.end()) return &it->second;

  // One frame per prototype being asked about, innermost last: the walk a
  // recursive definition would make, kept on the heap so that hostile
  // nesting cannot exhaust the thread's stack. A prototype is on the stack at
  // most once, since a closure of one on the stack counts as a cycle.
  struct Frame {
    int index;
    std::shared_ptr<const Facts> f;
    std::vector<int> closurePcs;  // in code order
    std::size_t next = 0;
    std::unordered_set<int> w;
  };
  std::unordered_set<int> onStack;
  if (visiting != nullptr) onStack = *visiting;
  std::vector<Frame> stack;

  auto open = [&](int i) -> Status {
    MORDWYN_ASSIGN_OR_RETURN(std::shared_ptr<const Facts> f, getFacts(source, cache, i));
    Frame fr{i, f, {}, 0, {}};
    for (int pc : f->pcOrder) {
      const bytecode::Instruction& ins = f->instructions.at(pc);
      if (ins.op == bytecode::op::SETUPVAL) fr.w.insert(ins.b);
      if (isClosureOp(ins) && f->closures.count(pc) != 0) fr.closurePcs.push_back(pc);
    }
    onStack.insert(i);
    stack.push_back(std::move(fr));
    return Status::success();
  };
  // Adds to the frame's set the enclosing upvalues that closure `pc` passes
  // on and that the child assigns (`all`: every one it captures).
  auto passOn = [](Frame& fr, int pc, const std::unordered_set<int>* childWritten) {
    const ClosureCaptureInfo& info = fr.f->closures.at(pc);
    for (std::size_t j = 0; j < info.captures.size(); ++j) {
      const bytecode::Instruction& cap = info.captures[j];
      if (kindOf(cap) != CaptureKind::upvalue) continue;
      if (childWritten == nullptr || childWritten->count(static_cast<int>(j)) != 0) fr.w.insert(cap.b);
    }
  };

  MORDWYN_TRY(open(index));
  for (;;) {
    Frame& top = stack.back();
    if (top.next < top.closurePcs.size()) {
      const int pc = top.closurePcs[top.next];
      const int child = top.f->closures.at(pc).child;
      if (onStack.count(child) != 0) {
        passOn(top, pc, nullptr);
        ++top.next;
        continue;
      }
      if (auto it = written.find(child); it != written.end()) {
        passOn(top, pc, &it->second);
        ++top.next;
        continue;
      }
      MORDWYN_TRY(open(child));  // `top` may dangle from here on
      continue;
    }
    // Finished: cache it and hand it to the frame that asked.
    const int done = top.index;
    auto [it, inserted] = written.insert_or_assign(done, std::move(top.w));
    (void)inserted;
    onStack.erase(done);
    stack.pop_back();
    if (stack.empty()) return &it->second;
    Frame& parent = stack.back();
    passOn(parent, parent.closurePcs[parent.next], &it->second);
    ++parent.next;
  }
}

std::optional<std::unordered_map<int, int>> immutableClosureRegs(const Facts& f, const bytecode::Proto& proto) {
  if (f.closures.empty()) return std::nullopt;
  // Only the registers closures write are counted. At most one closure
  // writes a register written once, so the closures' order does not matter.
  RegMask targets;
  for (const auto& [pc, closure] : f.closures) targets.add(f.instructions.at(pc).a);
  int count[256] = {};
  for (int pc : f.pcOrder) {
    const RegMask hit = f.writes.get(pc) & targets;
    if (!hit.isZero()) hit.forEach([&](int r) { ++count[r]; });
  }
  std::unordered_map<int, int> out;
  for (const auto& [pc, closure] : f.closures) {
    const int a = f.instructions.at(pc).a;
    if (a < proto.parameters || a > 255 || count[a] != 1 || f.refs.has(a)) continue;
    out[a] = closure.child;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<int> closureProtoAtPC(const Facts& f, int reg, int pc) {
  if (!f.closureWrites.has(reg)) return std::nullopt;
  if (f.immutableClosures) {
    if (auto it = f.immutableClosures->find(reg); it != f.immutableClosures->end()) return it->second;
  }
  if (!f.defUse) return std::nullopt;
  const auto defs = f.defUse->useDefs(DefSite{pc, reg});
  if (defs.size() != 1 || defs[0] == -1) return std::nullopt;
  const auto it = f.closures.find(defs[0]);
  if (it == f.closures.end()) return std::nullopt;
  return it->second.child;
}

}  // namespace mordwyn::decompiler::flow
