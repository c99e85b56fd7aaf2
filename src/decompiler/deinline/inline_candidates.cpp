/*
 * Looks for one direct call that full inlining would have removed. Functions that pass the
 * candidate test are indexed by creating function and register; then the calls of each caller
 * within the size limit are traced back from their function register to that index. One call with
 * fitting arguments, results and native flag settles the answer. A call whose function register
 * cannot be traced counts for nothing.
 */
#include "decompiler/deinline/inline_candidates.h"

#include <algorithm>
#include <iterator>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/closure_capture_info.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::deinline {

namespace {

using namespace bytecode::op;

// Both instruction limits count entries of the order, so a callee of 8 includes its final RETURN.
constexpr std::size_t kMaxCallerInstructions = 300;
constexpr std::size_t kMaxCandidateInstructions = 8;
constexpr std::size_t kCallTraceWindow = 12;
constexpr int kMaxWideWritesBack = 64;

// Parent 2 and register 5 give 2053. The register is cut to its low 10 bits, so different
// registers could share a key, and find() compares the full values again.
long long registerKey(int parent, int reg) { return static_cast<long long>(parent) * 1024 + (reg & 1023); }


// `local f` first and the function assigned to it later: the compiler then
// counts the local as assigned and inlines it at no level. That declaration
// is a LOADNIL, the last write of the register before the closure.
bool declaredBeforeItsFunction(const ProtoInfo& parent, const ClosureDef& def) {
  if (parent.insts == nullptr) return false;
  parent.ensureModIndex();
  // The latest single-register write before the closure, or -1. With writes at 3, 9 and 14 and the
  // closure at 14, lower_bound stops at 14 and the entry before it gives 9.
  int last = -1;
  if (const auto it = parent.regModPCs.find(def.destReg); it != parent.regModPCs.end()) {
    const auto after = std::lower_bound(it->second.begin(), it->second.end(), def.pc);
    if (after != it->second.begin()) last = *std::prev(after);
  }
  // A wide write in between is the last write instead; past a few of them
  // the answer is unknown, and so is the candidate.
  auto wide = std::lower_bound(parent.rangeModPCs.begin(), parent.rangeModPCs.end(), def.pc,
                               [](const PcMinReg& e, int pc) { return e.pc < pc; });
  // Goes backwards from the closure and stops at the first wide write no later than last. With
  // last at 9, a wide write at 12 that covers the register is the more recent one and gives false.
  for (int seen = 0; wide != parent.rangeModPCs.begin();) {
    --wide;
    if (wide->pc <= last) break;
    if (wide->minReg <= def.destReg && def.destReg <= wide->maxReg) return false;
    if (++seen == kMaxWideWritesBack) return true;
  }
  if (last < 0) return false;
  const bytecode::Instruction* ins = parent.insts->get(last);
  return ins != nullptr && ins->op == LOADNIL;
}

}  // namespace

// Keeps a reference to infos, which must outlive this object. The candidate indexes are used
// without a range check, and their order is kept, so find() returns the lowest index only if the
// list is ascending.
InlineCandidates::InlineCandidates(const std::vector<ProtoInfo>& infos, const std::vector<int>& candidates)
    : infos_(infos) {
  for (const int index : candidates) {
    const auto& def = infos[static_cast<std::size_t>(index)].uniqueDef;
    if (!def) continue;
    byRegister_[registerKey(def->parent, def->destReg)].push_back(index);
    ++count_;
  }
}

std::optional<int> InlineCandidates::find(int parent, int reg, std::optional<int> pc) const {
  const auto it = byRegister_.find(registerKey(parent, reg));
  if (it == byRegister_.end()) return std::nullopt;
  for (const int index : it->second) {
    const ClosureDef& def = *infos_[static_cast<std::size_t>(index)].uniqueDef;
    // Given a pc, the closure must be complete, captures included, by that position.
    if (def.parent == parent && def.destReg == reg && (!pc || def.endCapPC <= *pc)) return index;
  }
  return std::nullopt;
}

bool isGuaranteedInlineCandidate(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= infos.size() ||
      static_cast<std::size_t>(index) >= bytecode.protos.size())
    return false;
  const bytecode::Proto& proto = bytecode.protos[static_cast<std::size_t>(index)];
  const ProtoInfo& info = infos[static_cast<std::size_t>(index)];
  if (proto.variadic || proto.has(bytecode::ProtoFlag::NoInline) || info.hasClosure || info.hasCloseUV) return false;
  if (info.nrets != 0 && info.nrets != 1) return false;
  if (proto.stackSize > kInlineMaxCalleeFrame) return false;
  if (!info.uniqueDef || info.order == nullptr) return false;
  const ClosureDef& def = *info.uniqueDef;
  for (const bytecode::Instruction& cap : def.captures)
    if (flow::knownCaptureKind(cap) == flow::CaptureKind::byReference) return false;

  const auto& order = *info.order;
  if (order.empty() || order.size() > kMaxCandidateInstructions) return false;
  // Together with the loop below, this demands a straight-line body: the last instruction is the
  // only RETURN, and no branch comes before it.
  if (info.insts->at(order.back()).op != RETURN) return false;
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    const bytecode::Instruction& ins = info.insts->at(order[i]);
    switch (ins.op) {
      case RETURN: case SETUPVAL: case FASTPCALL: case NATIVECALL: case GETVARARGS:
        return false;
      default:
        break;
    }
    if (bytecode::opcodeTables().branchOps.contains(ins)) return false;
    // A local function reaches itself through an upvalue that holds its own closure. A call
    // combined with such an upvalue is enough to refuse, without tracing which function is called.
    if (bytecode::opcodeTables().callOps.contains(ins))
      for (const std::optional<UpvalOrigin>& o : info.origins)
        if (o && o->proto == def.parent && o->reg == def.destReg) return false;  // calls itself
  }

  if (def.parent < 0 || static_cast<std::size_t>(def.parent) >= infos.size()) return false;
  const ProtoInfo& parent = infos[static_cast<std::size_t>(def.parent)];
  if (declaredBeforeItsFunction(parent, def)) return false;
  const auto parentWords = static_cast<int>(bytecode.protos[static_cast<std::size_t>(def.parent)].code.size());
  // The register must hold the closure up to the end of the creator's code; after a later write, a
  // call through it could reach another function.
  return regUnmodifiedBetween(parent, def.destReg, def.endCapPC, parentWords);
}

std::optional<int> resolveDirectCallTarget(int caller, const ProtoInfo& callerInfo, std::size_t callIndex,
                                           const InlineCandidates& candidates, const bytecode::Instruction& call) {
  const int reg = call.a;
  // A candidate's register is not written again in its creator, so its creation at or before the
  // call settles the target without a trace.
  if (const auto direct = candidates.find(caller, reg, call.pc)) return direct;
  const auto& order = *callerInfo.order;
  // The nearest earlier write decides. A call at index 20 looks at 19 down to 8, and one at index
  // 5 looks at 4 down to 0.
  for (std::size_t back = 1; back <= kCallTraceWindow && back <= callIndex; ++back) {
    const bytecode::Instruction& ins = callerInfo.insts->at(order[callIndex - back]);
    if (flow::insWritesReg(ins, reg)) {
      // The source register is looked up as of the MOVE, since that is when its value was copied.
      if (ins.op == MOVE) return candidates.find(caller, ins.b, ins.pc);
      if (ins.op == GETUPVAL && ins.b >= 0 && static_cast<std::size_t>(ins.b) < callerInfo.origins.size()) {
        const std::optional<UpvalOrigin>& o = callerInfo.origins[static_cast<std::size_t>(ins.b)];
        // The origin lies in another function, whose positions cannot be compared with this call's
        // pc, so none is passed.
        if (o) return candidates.find(o->proto, o->reg, std::nullopt);
      }
      return std::nullopt;
    }
    const bytecode::OpcodeTables& t = bytecode::opcodeTables();
    // Beyond a jump, test, call or return the instructions no longer read as one straight run, so
    // the trace gives up.
    if (t.jumpOps.contains(ins) || t.testOps.contains(ins) || t.callOps.contains(ins) || ins.op == RETURN)
      return std::nullopt;
  }
  return std::nullopt;
}

bool hasUninlinedInlineCandidate(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos) {
  if (bytecode.protos.empty() || infos.size() != bytecode.protos.size()) return false;
  std::vector<int> candidateList;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (static_cast<int>(i) == bytecode.main || !infos[i].uniqueDef) continue;
    if (isGuaranteedInlineCandidate(bytecode, infos, static_cast<int>(i))) candidateList.push_back(static_cast<int>(i));
  }
  const InlineCandidates candidates(infos, candidateList);
  if (candidates.empty()) return false;

  for (std::size_t i = 0; i < infos.size(); ++i) {
    const ProtoInfo& info = infos[i];
    if (info.order == nullptr || info.order->empty() || info.order->size() > kMaxCallerInstructions) continue;
    const auto& order = *info.order;
    for (std::size_t j = 0; j < order.size(); ++j) {
      const bytecode::Instruction& ins = info.insts->at(order[j]);
      // C is the result count plus one, so this keeps calls with no result or one result.
      if (!bytecode::opcodeTables().callOps.contains(ins) || (ins.c != 1 && ins.c != 2)) continue;
      if (ins.a > kInlineMaxCallRegister) continue;
      const auto target = resolveDirectCallTarget(static_cast<int>(i), info, j, candidates, ins);
      if (!target || *target == static_cast<int>(i)) continue;
      const bytecode::Proto& callee = bytecode.protos[static_cast<std::size_t>(*target)];
      const bytecode::Proto& callerProto = bytecode.protos[i];
      const bool sameNative = callee.has(bytecode::ProtoFlag::NativeFunction) == callerProto.has(bytecode::ProtoFlag::NativeFunction);
      // B is the argument count plus one: a callee with 2 parameters needs 3. An open argument
      // list is encoded as 0 and does not fit.
      if (ins.b == callee.parameters + 1 && sameNative) return true;
    }
  }
  return false;
}

}  // namespace mordwyn::decompiler::deinline
