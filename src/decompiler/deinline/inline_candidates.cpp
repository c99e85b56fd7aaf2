#include "decompiler/deinline/inline_candidates.h"

#include <algorithm>
#include <iterator>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/closure_capture_info.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler {

namespace {

using namespace op;

constexpr std::size_t kMaxCallerInstructions = 300;
constexpr std::size_t kMaxCandidateInstructions = 8;
constexpr std::size_t kCallTraceWindow = 12;
constexpr int kMaxWideWritesBack = 64;

long long registerKey(int parent, int reg) { return static_cast<long long>(parent) * 1024 + (reg & 1023); }


// `local f` first and the function assigned to it later: the compiler then
// counts the local as assigned and inlines it at no level. That declaration
// is a LOADNIL, the last write of the register before the closure.
bool declaredBeforeItsFunction(const protoInfo& parent, const closureDef& def) {
  if (parent.insts == nullptr) return false;
  parent.ensureModIndex();
  int last = -1;
  if (const auto it = parent.regModPCs.find(def.destReg); it != parent.regModPCs.end()) {
    const auto after = std::lower_bound(it->second.begin(), it->second.end(), def.pc);
    if (after != it->second.begin()) last = *std::prev(after);
  }
  // A wide write in between is the last write instead; past a few of them
  // the answer is unknown, and so is the candidate.
  auto wide = std::lower_bound(parent.rangeModPCs.begin(), parent.rangeModPCs.end(), def.pc,
                               [](const pcMinReg& e, int pc) { return e.pc < pc; });
  for (int seen = 0; wide != parent.rangeModPCs.begin();) {
    --wide;
    if (wide->pc <= last) break;
    if (wide->minReg <= def.destReg && def.destReg <= wide->maxReg) return false;
    if (++seen == kMaxWideWritesBack) return true;
  }
  if (last < 0) return false;
  const Instruction* ins = parent.insts->get(last);
  return ins != nullptr && ins->Op == LOADNIL;
}

}  // namespace

inlineCandidates::inlineCandidates(const std::vector<protoInfo>& infos, const std::vector<int>& candidates)
    : infos_(infos) {
  for (const int index : candidates) {
    const auto& def = infos[static_cast<std::size_t>(index)].uniqueDef;
    if (!def) continue;
    byRegister_[registerKey(def->parent, def->destReg)].push_back(index);
    ++count_;
  }
}

std::optional<int> inlineCandidates::find(int parent, int reg, std::optional<int> pc) const {
  const auto it = byRegister_.find(registerKey(parent, reg));
  if (it == byRegister_.end()) return std::nullopt;
  for (const int index : it->second) {
    const closureDef& def = *infos_[static_cast<std::size_t>(index)].uniqueDef;
    if (def.parent == parent && def.destReg == reg && (!pc || def.endCapPC <= *pc)) return index;
  }
  return std::nullopt;
}

bool isGuaranteedInlineCandidate(const Bytecode& bytecode, const std::vector<protoInfo>& infos, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= infos.size() ||
      static_cast<std::size_t>(index) >= bytecode.Protos.size())
    return false;
  const Proto& proto = bytecode.Protos[static_cast<std::size_t>(index)];
  const protoInfo& info = infos[static_cast<std::size_t>(index)];
  if (proto.Variadic || proto.has(ProtoFlag::NoInline) || info.hasClosure || info.hasCloseUV) return false;
  if (info.nrets != 0 && info.nrets != 1) return false;
  if (proto.StackSize > kInlineMaxCalleeFrame) return false;
  if (!info.uniqueDef || info.order == nullptr) return false;
  const closureDef& def = *info.uniqueDef;
  for (const Instruction& cap : def.captures)
    if (knownCaptureKind(cap) == captureKind::byReference) return false;

  const auto& order = *info.order;
  if (order.empty() || order.size() > kMaxCandidateInstructions) return false;
  if (info.insts->at(order.back()).Op != RETURN) return false;
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    const Instruction& ins = info.insts->at(order[i]);
    switch (ins.Op) {
      case RETURN: case SETUPVAL: case FASTPCALL: case NATIVECALL: case GETVARARGS:
        return false;
      default:
        break;
    }
    if (opcodeTables().branchOps.contains(ins)) return false;
    if (opcodeTables().callOps.contains(ins))
      for (const std::optional<upvalOrigin>& o : info.origins)
        if (o && o->proto == def.parent && o->reg == def.destReg) return false;  // calls itself
  }

  if (def.parent < 0 || static_cast<std::size_t>(def.parent) >= infos.size()) return false;
  const protoInfo& parent = infos[static_cast<std::size_t>(def.parent)];
  if (declaredBeforeItsFunction(parent, def)) return false;
  const auto parentWords = static_cast<int>(bytecode.Protos[static_cast<std::size_t>(def.parent)].Code.size());
  return regUnmodifiedBetween(parent, def.destReg, def.endCapPC, parentWords);
}

std::optional<int> resolveDirectCallTarget(int caller, const protoInfo& callerInfo, std::size_t callIndex,
                                           const inlineCandidates& candidates, const Instruction& call) {
  const int reg = call.A;
  if (const auto direct = candidates.find(caller, reg, call.PC)) return direct;
  const auto& order = *callerInfo.order;
  for (std::size_t back = 1; back <= kCallTraceWindow && back <= callIndex; ++back) {
    const Instruction& ins = callerInfo.insts->at(order[callIndex - back]);
    if (insWritesReg(ins, reg)) {
      if (ins.Op == MOVE) return candidates.find(caller, ins.B, ins.PC);
      if (ins.Op == GETUPVAL && ins.B >= 0 && static_cast<std::size_t>(ins.B) < callerInfo.origins.size()) {
        const std::optional<upvalOrigin>& o = callerInfo.origins[static_cast<std::size_t>(ins.B)];
        if (o) return candidates.find(o->proto, o->reg, std::nullopt);
      }
      return std::nullopt;
    }
    const OpcodeTables& t = opcodeTables();
    if (t.jumpOps.contains(ins) || t.testOps.contains(ins) || t.callOps.contains(ins) || ins.Op == RETURN)
      return std::nullopt;
  }
  return std::nullopt;
}

bool hasUninlinedInlineCandidate(const Bytecode& bytecode, const std::vector<protoInfo>& infos) {
  if (bytecode.Protos.empty() || infos.size() != bytecode.Protos.size()) return false;
  std::vector<int> candidateList;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (static_cast<int>(i) == bytecode.Main || !infos[i].uniqueDef) continue;
    if (isGuaranteedInlineCandidate(bytecode, infos, static_cast<int>(i))) candidateList.push_back(static_cast<int>(i));
  }
  const inlineCandidates candidates(infos, candidateList);
  if (candidates.empty()) return false;

  for (std::size_t i = 0; i < infos.size(); ++i) {
    const protoInfo& info = infos[i];
    if (info.order == nullptr || info.order->empty() || info.order->size() > kMaxCallerInstructions) continue;
    const auto& order = *info.order;
    for (std::size_t j = 0; j < order.size(); ++j) {
      const Instruction& ins = info.insts->at(order[j]);
      if (!opcodeTables().callOps.contains(ins) || (ins.C != 1 && ins.C != 2)) continue;
      if (ins.A > kInlineMaxCallRegister) continue;
      const auto target = resolveDirectCallTarget(static_cast<int>(i), info, j, candidates, ins);
      if (!target || *target == static_cast<int>(i)) continue;
      const Proto& callee = bytecode.Protos[static_cast<std::size_t>(*target)];
      const Proto& callerProto = bytecode.Protos[i];
      const bool sameNative = callee.has(ProtoFlag::NativeFunction) == callerProto.has(ProtoFlag::NativeFunction);
      if (ins.B == callee.Parameters + 1 && sameNative) return true;
    }
  }
  return false;
}

}  // namespace mordwyn::decompiler
