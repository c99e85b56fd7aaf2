// The state of one attempt to match a callee's body against a window of
// caller code (see inlined_call_match.h): which caller register stands for
// each callee register, the argument bound to each parameter, the callee
// positions met so far and the jumps still to be checked.
//
// The walk over the callee and the plain instruction steps are in
// inlined_call_match.cpp, the forms the compiler folds when an argument is a
// constant in inlined_call_folds.cpp, and the callee's RETURNs, which
// become jumps and moves in the caller, in inlined_call_returns.cpp.
//
// Private to the matching; one object per attempt, used by one thread. The
// walk visits each callee instruction once and each caller instruction at
// most once; registers are bounded by the operand width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/deinline/constant_equality.h"
#include "decompiler/deinline/inline_match.h"
#include "decompiler/deinline/proto_info.h"
#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler::deinline {

// A constant a value load or a table template can carry into the copy.
inline bool isPlainValueConstant(const bytecode::Constant& k) {
  return std::holds_alternative<bytecode::NumberConstant>(k) || std::holds_alternative<bytecode::BoolConstant>(k) ||
         std::holds_alternative<bytecode::StringConstant>(k) || std::holds_alternative<bytecode::NilConstant>(k) ||
         std::holds_alternative<bytecode::VectorConstant>(k);
}

inline bool isJumpOrJumpX(const bytecode::Instruction& ins) { return ins.op == bytecode::op::JUMP || ins.op == bytecode::op::JUMPX; }

class InlinedCallMatcher {
 public:
  // Register operands reach 255 + 255 in the widest multi-register forms.
  static constexpr int kRegisterSlots = 512;

  InlinedCallMatcher(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int caller, int callee)
      : bc_(bytecode),
        infos_(infos),
        caller_(caller),
        callee_(callee),
        cp_(bytecode.protos[static_cast<std::size_t>(caller)]),
        fp_(bytecode.protos[static_cast<std::size_t>(callee)]),
        ci_(infos[static_cast<std::size_t>(caller)]),
        fi_(infos[static_cast<std::size_t>(callee)]),
        corder_(*ci_.order),
        forder_(*fi_.order),
        regMap_(kRegisterSlots, -1),
        params_(static_cast<std::size_t>(std::max(fp_.parameters, 0))),
        bound_(params_.size(), 0),
        dead_(fp_.code.size() + 1, 0) {}

  std::optional<InlineMatch> run(int start);

 private:
  // A jump met in the window: where the callee's jump goes (-1 for the end
  // of the window) and where the caller's goes.
  struct JumpPair {
    int fTarget = 0;
    int cTarget = 0;
  };

  std::int64_t cline(int pc) const { return cp_.lineInfo[static_cast<std::size_t>(pc)]; }
  std::int64_t fline(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) < fp_.lineInfo.size() ? fp_.lineInfo[static_cast<std::size_t>(pc)]
                                                                          : 0;
  }
  bool callerLeft() const { return k_ < corder_.size(); }
  const bytecode::Instruction& callerAt(std::size_t k) const { return ci_.insts->at(corder_[k]); }
  bool isParam(int r) const { return r >= 0 && r < fp_.parameters; }
  int mapped(int r) const { return r >= 0 && r < kRegisterSlots ? regMap_[static_cast<std::size_t>(r)] : -1; }

  void map(int fr, int cr) {
    regMap_[static_cast<std::size_t>(fr)] = cr;
    mapEnd_ = std::max(mapEnd_, fr + 1);
  }

  // A caller register now holds something new: no callee register stands
  // for its old contents any more.
  void overwritten(int cr, int except) {
    for (int r = 0; r < mapEnd_; ++r)
      if (r != except && regMap_[static_cast<std::size_t>(r)] == cr) regMap_[static_cast<std::size_t>(r)] = -1;
    written_.add(cr);
  }

  bool bindConst(int q, const bytecode::Constant& k) {
    if (!isParam(q)) return false;
    auto& arg = params_[static_cast<std::size_t>(q)];
    if (!bound_[static_cast<std::size_t>(q)]) {
      arg = ParamArg{true, 0, k};
      bound_[static_cast<std::size_t>(q)] = 1;
      return true;
    }
    return arg.isConst && constantValuesEqual(arg.constVal, k, fp_, cp_);
  }

  bool use(int fr, int cr) {
    if (fr < 0 || fr >= kRegisterSlots || cr < 0) return false;
    if (pending_ && cr == pendingReg_ && isParam(fr)) {
      if (!bindConst(fr, pendingConst_)) return false;
      pendingUsed_ = true;
      return true;
    }
    if (mapped(fr) >= 0) return mapped(fr) == cr;
    if (!isParam(fr)) return false;
    if (!bound_[static_cast<std::size_t>(fr)]) {
      // A register the copy wrote itself cannot have carried the argument in.
      if (written_.has(cr)) return false;
      params_[static_cast<std::size_t>(fr)] = ParamArg{false, cr, bytecode::Constant{}};
      bound_[static_cast<std::size_t>(fr)] = 1;
      map(fr, cr);
      return true;
    }
    return false;
  }

  bool define(int fr, int cr) {
    if (isParam(fr) || fr < 0 || fr >= kRegisterSlots || cr < 0) return false;
    overwritten(cr, fr);
    map(fr, cr);
    return true;
  }

  // Plain steps (inlined_call_match.cpp).
  bool generalStep(int p, const bytecode::Instruction& f);
  bool tableTemplate(const bytecode::Instruction& f, const bytecode::Instruction& x);
  std::optional<InlineMatch> complete(int start);
  // Folded forms (inlined_call_folds.cpp).
  void recomputeDead();
  bool tryTemplateStore(const bytecode::Instruction& f);
  bool tryOrkTemplateStore(std::size_t i);
  std::optional<std::size_t> tryFoldedBranch(std::size_t i, const bytecode::Instruction& f);
  bool constantLoadForms(const bytecode::Instruction& f);
  // RETURNs (inlined_call_returns.cpp).
  bool earlyReturn(int p, const bytecode::Instruction& f);
  bool finalReturn(int p, const bytecode::Instruction& f);

  const bytecode::Bytecode& bc_;
  const std::vector<ProtoInfo>& infos_;
  int caller_;
  int callee_;
  const bytecode::Proto& cp_;
  const bytecode::Proto& fp_;
  const ProtoInfo& ci_;
  const ProtoInfo& fi_;
  const std::vector<int>& corder_;
  const std::vector<int>& forder_;

  std::size_t k_ = 0;
  std::vector<int> regMap_;
  int mapEnd_ = 0;  // regMap_ holds -1 from here on: the scans stop here
  flow::RegMask written_;
  std::vector<ParamArg> params_;
  std::vector<char> bound_;
  std::map<int, int> posMap_;
  std::map<int, std::map<std::string_view, bytecode::Constant>> templates_;
  std::vector<char> dead_;
  bool anyDead_ = false;
  bool pending_ = false;
  int pendingReg_ = -1;
  bytecode::Constant pendingConst_;
  bool pendingUsed_ = false;
  std::vector<JumpPair> pairs_;
  int dest_ = -1;
  bool destFixed_ = false;
  int specificity_ = 0;
  int last_ = 0;
};

}  // namespace mordwyn::decompiler::deinline
