#include "decompiler/deinline/inlined_call_match.h"

#include "decompiler/deinline/inlined_call_matcher.h"
#include "decompiler/deinline/instruction_match.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::deinline {

using namespace bytecode::op;

std::optional<InlineMatch> InlinedCallMatcher::run(int start) {
  if (forder_.empty() || start < 0 || static_cast<std::size_t>(start) >= corder_.size()) return std::nullopt;
  last_ = forder_.back();
  if (fi_.insts->at(last_).op != RETURN) return std::nullopt;
  k_ = static_cast<std::size_t>(start);

  std::size_t i = 0;
  while (i < forder_.size()) {
    const int p = forder_[i];
    const bytecode::Instruction& f = fi_.insts->at(p);
    if (dead_[static_cast<std::size_t>(p)]) {
      ++i;
      continue;
    }
    if (f.op == RETURN) {
      bool final = p == last_;
      if (!final && anyDead_) {
        bool restDead = true;
        for (std::size_t j = i + 1; j + 1 < forder_.size() && restDead; ++j)
          restDead = dead_[static_cast<std::size_t>(forder_[j])] != 0;
        if (restDead) {
          final = !(callerLeft() && isJumpOrJumpX(callerAt(k_)) && cline(callerAt(k_).pc) == fline(p));
        }
      }
      if (final) {
        if (!finalReturn(p, f)) return std::nullopt;
        break;
      }
      if (!earlyReturn(p, f)) return std::nullopt;
      ++i;
      continue;
    }
    if (tryTemplateStore(f)) {
      ++i;
      continue;
    }
    if (tryOrkTemplateStore(i)) {
      i += 2;
      continue;
    }
    if (const auto next = tryFoldedBranch(i, f)) {
      i = *next;
      continue;
    }
    if (!generalStep(p, f)) return std::nullopt;
    ++i;
  }
  return complete(start);
}

bool InlinedCallMatcher::generalStep(int p, const bytecode::Instruction& f) {
  if (!callerLeft()) return false;
  const bytecode::Instruction& x = callerAt(k_);
  posMap_[p] = x.pc;
  if (cline(x.pc) != fline(p)) return false;
  if (f.op == DUPTABLE && x.op == DUPTABLE) return tableTemplate(f, x);
  // CALLFB is the compiler's call with a fallback; the copy may use either form.
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  const bool calls = t.callOps.contains(f) && t.callOps.contains(x);
  if (f.name == x.name || calls) {
    const std::optional<InstructionMatch> m = matchInstruction(
        bc_, infos_, caller_, callee_, [this](int a, int b) { return use(a, b); },
        [this](int a, int b) { return define(a, b); }, x, f);
    if (!m) return false;
    if (m->isJump) pairs_.push_back({m->calleeTarget, m->callerTarget});
    ++k_;
    return true;
  }
  return constantLoadForms(f);
}

std::optional<InlineMatch> InlinedCallMatcher::complete(int start) {
  for (const auto& [reg, fields] : templates_)
    if (!fields.empty()) return std::nullopt;
  for (const char b : bound_)
    if (!b) return std::nullopt;
  const int startPC = corder_[static_cast<std::size_t>(start)];
  const int exitPC = callerLeft() ? corder_[k_] : static_cast<int>(cp_.code.size());
  if (startPC >= exitPC) return std::nullopt;
  for (const JumpPair& jp : pairs_) {
    int expected = exitPC;
    if (jp.fTarget != -1 && jp.fTarget != last_) {
      const auto it = posMap_.find(jp.fTarget);
      if (it == posMap_.end()) return std::nullopt;
      if (it->second != -1) expected = it->second;
    }
    if (jp.cTarget != expected) return std::nullopt;
  }

  std::int64_t callLine = cp_.lineDefined;
  if (start > 0) {
    const bytecode::Instruction& y = callerAt(static_cast<std::size_t>(start) - 1);
    const std::int64_t ly = cline(y.pc);
    const bool ownLine = bc_.main == caller_ || cp_.lineDefined < 1 || ly >= cp_.lineDefined;
    if (y.nextPC == startPC && ly > 0 && (ly < fi_.minLine || ly > fi_.maxLine) && ownLine) {
      for (const ParamArg& a : params_) {
        if (a.isConst) continue;
        if (flow::insWritesReg(y, a.reg)) {
          callLine = ly;
          break;
        }
      }
    }
  }

  InlineMatch m;
  m.caller = caller_;
  m.callee = callee_;
  m.startPC = startPC;
  m.exitPC = exitPC;
  m.paramArgs = std::move(params_);
  m.nrets = fi_.nrets;
  m.destReg = destFixed_ ? dest_ : -1;
  m.callLine = callLine;
  m.specificity = specificity_;
  return m;
}

std::optional<InlineMatch> matchInlinedCall(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int caller,
                                            int start, int callee) {
  const std::size_t n = bytecode.protos.size();
  if (caller < 0 || callee < 0 || static_cast<std::size_t>(caller) >= n || static_cast<std::size_t>(callee) >= n ||
      infos.size() != n)
    return std::nullopt;
  const ProtoInfo& ci = infos[static_cast<std::size_t>(caller)];
  const ProtoInfo& fi = infos[static_cast<std::size_t>(callee)];
  if (ci.insts == nullptr || ci.order == nullptr || fi.insts == nullptr || fi.order == nullptr) return std::nullopt;
  const bytecode::Proto& cp = bytecode.protos[static_cast<std::size_t>(caller)];
  const bytecode::Proto& fp = bytecode.protos[static_cast<std::size_t>(callee)];
  if (cp.lineInfo.size() != cp.code.size() || fp.lineInfo.size() != fp.code.size()) return std::nullopt;
  return InlinedCallMatcher(bytecode, infos, caller, callee).run(start);
}

}  // namespace mordwyn::decompiler::deinline
