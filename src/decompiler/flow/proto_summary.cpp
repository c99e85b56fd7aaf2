#include "decompiler/flow/proto_summary.h"

#include <algorithm>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/def_use.h"

namespace mordwyn::decompiler {

ProtoSummary analyzeProtoSummary(const InstructionMap& insts, const std::vector<int>& order, const Proto& proto) {
  ProtoSummary s;
  s.Parameters = proto.Parameters;
  s.Variadic = proto.Variadic;
  bool seen = false;
  for (int pc : order) {
    const Instruction* ins = insts.get(pc);
    if (ins == nullptr || ins->Op != op::RETURN) continue;
    if (ins->B == 0) {
      s.MinReturns = s.MaxReturns = -1;
      return s;
    }
    const int n = ins->B - 1;
    if (!seen) {
      s.MinReturns = s.MaxReturns = n;
      seen = true;
    } else {
      s.MinReturns = std::min(s.MinReturns, n);
      s.MaxReturns = std::max(s.MaxReturns, n);
    }
  }
  return s;
}

std::optional<ProtoSummary> protoSummary(const factSource& source, factMap& cache, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= source.bytecode.Protos.size()) return std::nullopt;
  auto f = getFacts(source, cache, index);
  if (!f.ok()) return std::nullopt;
  return (*f)->summary;
}

Result<std::unordered_set<int>> writtenUpvalues(const factSource& source, factMap& cache, writtenMap& written,
                                                int index, const std::unordered_set<int>* visiting) {
  if (auto it = written.find(index); it != written.end()) return it->second;

  // One frame per prototype being asked about, innermost last: the walk a
  // recursive definition would make, kept on the heap so that hostile
  // nesting cannot exhaust the thread's stack. A prototype is on the stack at
  // most once, since a closure of one on the stack counts as a cycle.
  struct frame {
    int index;
    std::shared_ptr<const facts> f;
    std::vector<int> closurePcs;  // in code order
    std::size_t next = 0;
    std::unordered_set<int> w;
  };
  std::unordered_set<int> onStack;
  if (visiting != nullptr) onStack = *visiting;
  std::vector<frame> stack;

  auto open = [&](int i) -> Status {
    MORDWYN_ASSIGN_OR_RETURN(std::shared_ptr<const facts> f, getFacts(source, cache, i));
    frame fr{i, f, {}, 0, {}};
    for (int pc : f->pcOrder) {
      const Instruction& ins = f->instructions.at(pc);
      if (ins.Op == op::SETUPVAL) fr.w.insert(ins.B);
      if (f->closures.count(pc) != 0) fr.closurePcs.push_back(pc);
    }
    onStack.insert(i);
    stack.push_back(std::move(fr));
    return Status::success();
  };
  // Adds to the frame's set the enclosing upvalues that closure `pc` passes
  // on and that the child assigns (`all`: every one it captures).
  auto passOn = [](frame& fr, int pc, const std::unordered_set<int>* childWritten) {
    const closureCaptureInfo& info = fr.f->closures.at(pc);
    for (std::size_t j = 0; j < info.captures.size(); ++j) {
      const Instruction& cap = info.captures[j];
      if (kindOf(cap) != captureKind::upvalue) continue;
      if (childWritten == nullptr || childWritten->count(static_cast<int>(j)) != 0) fr.w.insert(cap.B);
    }
  };

  MORDWYN_TRY(open(index));
  for (;;) {
    frame& top = stack.back();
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
    if (stack.empty()) return it->second;
    frame& parent = stack.back();
    passOn(parent, parent.closurePcs[parent.next], &it->second);
    ++parent.next;
  }
}

std::optional<std::unordered_map<int, int>> immutableClosureRegs(const facts& f, const Proto& proto) {
  if (f.closures.empty()) return std::nullopt;
  int count[256] = {};
  for (int pc : f.pcOrder) f.writes.get(pc).forEach([&](int r) { ++count[r]; });
  std::unordered_map<int, int> out;
  for (int pc : f.pcOrder) {
    const auto it = f.closures.find(pc);
    if (it == f.closures.end()) continue;
    const int a = f.instructions.at(pc).A;
    if (a < proto.Parameters || a > 255 || count[a] != 1 || f.refs.has(a)) continue;
    out[a] = it->second.child;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<int> closureProtoAtPC(const facts& f, int reg, int pc) {
  if (!f.closureWrites.has(reg)) return std::nullopt;
  if (f.immutableClosures) {
    if (auto it = f.immutableClosures->find(reg); it != f.immutableClosures->end()) return it->second;
  }
  if (!f.defUse) return std::nullopt;
  const auto defs = f.defUse->UseDefs(defSite{pc, reg});
  if (defs.size() != 1 || defs[0] == -1) return std::nullopt;
  const auto it = f.closures.find(defs[0]);
  if (it == f.closures.end()) return std::nullopt;
  return it->second.child;
}

}  // namespace mordwyn::decompiler
