#include "decompiler/deinline/inlined_call_match.h"

#include "decompiler/deinline/inlined_call_matcher.h"
#include "decompiler/deinline/instruction_match.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler {

using namespace op;

std::optional<inlineMatch> inlinedCallMatcher::run(int start) {
  if (forder_.empty() || start < 0 || static_cast<std::size_t>(start) >= corder_.size()) return std::nullopt;
  last_ = forder_.back();
  if (fi_.insts->at(last_).Op != RETURN) return std::nullopt;
  k_ = static_cast<std::size_t>(start);

  std::size_t i = 0;
  while (i < forder_.size()) {
    const int p = forder_[i];
    const Instruction& f = fi_.insts->at(p);
    if (dead_[static_cast<std::size_t>(p)]) {
      ++i;
      continue;
    }
    if (f.Op == RETURN) {
      bool final = p == last_;
      if (!final && anyDead_) {
        bool restDead = true;
        for (std::size_t j = i + 1; j + 1 < forder_.size() && restDead; ++j)
          restDead = dead_[static_cast<std::size_t>(forder_[j])] != 0;
        if (restDead) {
          final = !(callerLeft() && isJumpOrJumpX(callerAt(k_)) && cline(callerAt(k_).PC) == fline(p));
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

bool inlinedCallMatcher::generalStep(int p, const Instruction& f) {
  if (!callerLeft()) return false;
  const Instruction& x = callerAt(k_);
  posMap_[p] = x.PC;
  if (cline(x.PC) != fline(p)) return false;
  if (f.Op == DUPTABLE && x.Op == DUPTABLE) return tableTemplate(f, x);
  // CALLFB is the compiler's call with a fallback; the copy may use either form.
  const OpcodeTables& t = opcodeTables();
  const bool calls = t.callOps.contains(f) && t.callOps.contains(x);
  if (f.Name == x.Name || calls) {
    const std::optional<instructionMatch> m = matchInstruction(
        bc_, infos_, caller_, callee_, [this](int a, int b) { return use(a, b); },
        [this](int a, int b) { return define(a, b); }, x, f);
    if (!m) return false;
    if (m->isJump) pairs_.push_back({m->calleeTarget, m->callerTarget});
    ++k_;
    return true;
  }
  return constantLoadForms(f);
}

std::optional<inlineMatch> inlinedCallMatcher::complete(int start) {
  for (const auto& [reg, fields] : templates_)
    if (!fields.empty()) return std::nullopt;
  for (const char b : bound_)
    if (!b) return std::nullopt;
  const int startPC = corder_[static_cast<std::size_t>(start)];
  const int exitPC = callerLeft() ? corder_[k_] : static_cast<int>(cp_.Code.size());
  if (startPC >= exitPC) return std::nullopt;
  for (const jumpPair& jp : pairs_) {
    int expected = exitPC;
    if (jp.fTarget != -1 && jp.fTarget != last_) {
      const auto it = posMap_.find(jp.fTarget);
      if (it == posMap_.end()) return std::nullopt;
      if (it->second != -1) expected = it->second;
    }
    if (jp.cTarget != expected) return std::nullopt;
  }

  std::int64_t callLine = cp_.LineDefined;
  if (start > 0) {
    const Instruction& y = callerAt(static_cast<std::size_t>(start) - 1);
    const std::int64_t ly = cline(y.PC);
    const bool ownLine = bc_.Main == caller_ || cp_.LineDefined < 1 || ly >= cp_.LineDefined;
    if (y.NextPC == startPC && ly > 0 && (ly < fi_.minLine || ly > fi_.maxLine) && ownLine) {
      for (const paramArg& a : params_) {
        if (a.isConst) continue;
        if (insWritesReg(y, a.reg)) {
          callLine = ly;
          break;
        }
      }
    }
  }

  inlineMatch m;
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

std::optional<inlineMatch> matchInlinedCall(const Bytecode& bytecode, const std::vector<protoInfo>& infos, int caller,
                                            int start, int callee) {
  const std::size_t n = bytecode.Protos.size();
  if (caller < 0 || callee < 0 || static_cast<std::size_t>(caller) >= n || static_cast<std::size_t>(callee) >= n ||
      infos.size() != n)
    return std::nullopt;
  const protoInfo& ci = infos[static_cast<std::size_t>(caller)];
  const protoInfo& fi = infos[static_cast<std::size_t>(callee)];
  if (ci.insts == nullptr || ci.order == nullptr || fi.insts == nullptr || fi.order == nullptr) return std::nullopt;
  const Proto& cp = bytecode.Protos[static_cast<std::size_t>(caller)];
  const Proto& fp = bytecode.Protos[static_cast<std::size_t>(callee)];
  if (cp.LineInfo.size() != cp.Code.size() || fp.LineInfo.size() != fp.Code.size()) return std::nullopt;
  return inlinedCallMatcher(bytecode, infos, caller, callee).run(start);
}

}  // namespace mordwyn::decompiler
