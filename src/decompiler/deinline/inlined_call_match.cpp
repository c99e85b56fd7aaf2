#include "decompiler/deinline/inlined_call_match.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/deinline/constant_equality.h"
#include "decompiler/deinline/instruction_match.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/flow/register_effects.h"
#include "decompiler/types/inferred_type.h"

namespace mordwyn::decompiler {

namespace {

using namespace op;

// Register operands reach 255 + 255 in the widest multi-register forms.
constexpr int kRegisterSlots = 512;

struct jumpPair {
  int fTarget = 0;  // -1 for the end of the window
  int cTarget = 0;
};

bool isTruthy(const Constant& k) {
  if (std::holds_alternative<NilConstant>(k)) return false;
  if (const auto* b = std::get_if<BoolConstant>(&k)) return b->Value;
  return true;
}

bool isJumpOrJumpX(const Instruction& ins) { return ins.Op == JUMP || ins.Op == JUMPX; }

// The offset of a JUMP or JUMPX as encoded.
int plainJumpOffset(const Proto& proto, const Instruction& ins) {
  if (ins.Op == JUMPX && ins.PC >= 0 && static_cast<std::size_t>(ins.PC) < proto.Code.size())
    return static_cast<std::int32_t>(proto.Code[static_cast<std::size_t>(ins.PC)]) >> 8;
  return ins.D;
}

std::optional<Constant> loadedConstant(const Instruction& ins, const Proto& proto) {
  auto fromTable = [&](std::int64_t index) -> std::optional<Constant> {
    if (index < 0 || static_cast<std::size_t>(index) >= proto.Constants.size()) return std::nullopt;
    const Constant& k = proto.Constants[static_cast<std::size_t>(index)];
    if (std::holds_alternative<NumberConstant>(k) || std::holds_alternative<BoolConstant>(k) ||
        std::holds_alternative<StringConstant>(k) || std::holds_alternative<NilConstant>(k) ||
        std::holds_alternative<VectorConstant>(k))
      return k;
    return std::nullopt;
  };
  switch (ins.Op) {
    case LOADNIL: return Constant{NilConstant{}};
    case LOADB:
      if (ins.C != 0) return std::nullopt;
      return Constant{BoolConstant{ins.B != 0}};
    case LOADN: return Constant{NumberConstant{static_cast<double>(ins.D)}};
    case LOADK: return fromTable(ins.D);
    case LOADKX: return fromTable(ins.Aux);
    default: return std::nullopt;
  }
}

bool isPlainValueConstant(const Constant& k) {
  return std::holds_alternative<NumberConstant>(k) || std::holds_alternative<BoolConstant>(k) ||
         std::holds_alternative<StringConstant>(k) || std::holds_alternative<NilConstant>(k) ||
         std::holds_alternative<VectorConstant>(k);
}

class matcher {
 public:
  matcher(const Bytecode& bytecode, const std::vector<protoInfo>& infos, int caller, int callee)
      : bc_(bytecode),
        infos_(infos),
        caller_(caller),
        callee_(callee),
        cp_(bytecode.Protos[static_cast<std::size_t>(caller)]),
        fp_(bytecode.Protos[static_cast<std::size_t>(callee)]),
        ci_(infos[static_cast<std::size_t>(caller)]),
        fi_(infos[static_cast<std::size_t>(callee)]),
        corder_(*ci_.order),
        forder_(*fi_.order),
        regMap_(kRegisterSlots, -1),
        params_(static_cast<std::size_t>(std::max(fp_.Parameters, 0))),
        bound_(params_.size(), 0),
        dead_(fp_.Code.size() + 1, 0) {}

  std::optional<inlineMatch> run(int start);

 private:
  std::int64_t cline(int pc) const { return cp_.LineInfo[static_cast<std::size_t>(pc)]; }
  std::int64_t fline(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) < fp_.LineInfo.size() ? fp_.LineInfo[static_cast<std::size_t>(pc)]
                                                                          : 0;
  }
  bool callerLeft() const { return k_ < corder_.size(); }
  const Instruction& callerAt(std::size_t k) const { return ci_.insts->at(corder_[k]); }
  bool isParam(int r) const { return r >= 0 && r < fp_.Parameters; }
  int mapped(int r) const { return r >= 0 && r < kRegisterSlots ? regMap_[static_cast<std::size_t>(r)] : -1; }

  // A caller register now holds something new: no callee register stands
  // for its old contents any more.
  void overwritten(int cr, int except) {
    for (int r = 0; r < kRegisterSlots; ++r)
      if (r != except && regMap_[static_cast<std::size_t>(r)] == cr) regMap_[static_cast<std::size_t>(r)] = -1;
    written_.add(cr);
  }

  bool bindConst(int q, const Constant& k) {
    if (!isParam(q)) return false;
    auto& arg = params_[static_cast<std::size_t>(q)];
    if (!bound_[static_cast<std::size_t>(q)]) {
      arg = paramArg{true, 0, k};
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
      params_[static_cast<std::size_t>(fr)] = paramArg{false, cr, Constant{}};
      bound_[static_cast<std::size_t>(fr)] = 1;
      regMap_[static_cast<std::size_t>(fr)] = cr;
      return true;
    }
    return false;
  }

  bool define(int fr, int cr) {
    if (isParam(fr) || fr < 0 || fr >= kRegisterSlots || cr < 0) return false;
    overwritten(cr, fr);
    regMap_[static_cast<std::size_t>(fr)] = cr;
    return true;
  }

  void recomputeDead();
  bool tryTemplateStore(const Instruction& f);
  bool tryOrkTemplateStore(std::size_t i);
  std::optional<std::size_t> tryFoldedBranch(std::size_t i, const Instruction& f);
  bool generalStep(int p, const Instruction& f);
  bool constantLoadForms(const Instruction& f);
  bool earlyReturn(int p, const Instruction& f);
  bool finalReturn(int p, const Instruction& f);
  std::optional<inlineMatch> complete(int start);

  const Bytecode& bc_;
  const std::vector<protoInfo>& infos_;
  int caller_;
  int callee_;
  const Proto& cp_;
  const Proto& fp_;
  const protoInfo& ci_;
  const protoInfo& fi_;
  const std::vector<int>& corder_;
  const std::vector<int>& forder_;

  std::size_t k_ = 0;
  std::vector<int> regMap_;
  regMask written_;
  std::vector<paramArg> params_;
  std::vector<char> bound_;
  std::map<int, int> posMap_;
  std::map<int, std::map<std::string_view, Constant>> templates_;
  std::vector<char> dead_;
  bool anyDead_ = false;
  bool pending_ = false;
  int pendingReg_ = -1;
  Constant pendingConst_;
  bool pendingUsed_ = false;
  std::vector<jumpPair> pairs_;
  int dest_ = -1;
  bool destFixed_ = false;
  int specificity_ = 0;
  int last_ = 0;
};

void matcher::recomputeDead() {
  std::vector<char> seen(fp_.Code.size() + 1, 0);
  std::vector<int> stack;
  if (!forder_.empty()) stack.push_back(forder_.front());
  while (!stack.empty()) {
    const int p = stack.back();
    stack.pop_back();
    if (p < 0 || static_cast<std::size_t>(p) >= seen.size() || seen[static_cast<std::size_t>(p)]) continue;
    seen[static_cast<std::size_t>(p)] = 1;
    const Instruction* ins = fi_.insts->get(p);
    if (ins == nullptr || ins->Op == RETURN) continue;
    const auto target = encodedJumpTarget(fp_, *ins);
    if (ins->Op == JUMPIFNOT && ins->D > 0 && isParam(ins->A) && bound_[static_cast<std::size_t>(ins->A)] &&
        params_[static_cast<std::size_t>(ins->A)].isConst) {
      stack.push_back(isTruthy(params_[static_cast<std::size_t>(ins->A)].constVal) ? ins->NextPC : target.value_or(-1));
      continue;
    }
    switch (ins->Op) {
      case JUMP: case JUMPBACK: case JUMPX: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT:
        if (target) stack.push_back(*target);
        continue;
      case FORNPREP: case FORNLOOP: case FORGLOOP:
        stack.push_back(ins->NextPC);
        if (target) stack.push_back(*target);
        continue;
      case LOADB:
        stack.push_back(ins->NextPC + ins->C);
        continue;
      default:
        stack.push_back(ins->NextPC);
        if (isTestOp(*ins) && target) stack.push_back(*target);
        continue;
    }
  }
  anyDead_ = false;
  for (const int p : forder_) {
    dead_[static_cast<std::size_t>(p)] = seen[static_cast<std::size_t>(p)] ? 0 : 1;
    anyDead_ = anyDead_ || dead_[static_cast<std::size_t>(p)];
  }
}

// The template field a callee SETTABLEKS stores into, when it has one.
struct templateField {
  std::map<std::string_view, Constant>* fields = nullptr;
  std::map<std::string_view, Constant>::iterator it;
};

bool matcher::tryTemplateStore(const Instruction& f) {
  if (f.Op != SETTABLEKS || f.Aux >= fp_.Constants.size()) return false;
  auto t = templates_.find(f.B);
  if (t == templates_.end() || t->second.empty()) return false;
  const auto* key = std::get_if<StringConstant>(&fp_.Constants[f.Aux]);
  if (key == nullptr) return false;
  auto field = t->second.find(key->Value);
  if (field == t->second.end() || !isParam(f.A) || !bindConst(f.A, field->second)) return false;
  t->second.erase(field);
  return true;
}

bool matcher::tryOrkTemplateStore(std::size_t i) {
  const Instruction& ork = fi_.insts->at(forder_[i]);
  if (ork.Op != ORK || i + 1 >= forder_.size()) return false;
  const Instruction& store = fi_.insts->at(forder_[i + 1]);
  if (store.Op != SETTABLEKS || store.A != ork.A || store.Aux >= fp_.Constants.size()) return false;
  auto t = templates_.find(store.B);
  if (t == templates_.end() || t->second.empty()) return false;
  const auto* key = std::get_if<StringConstant>(&fp_.Constants[store.Aux]);
  if (key == nullptr) return false;
  auto field = t->second.find(key->Value);
  if (field == t->second.end()) return false;
  const Constant v = field->second;
  if (!isTruthy(v)) {
    if (static_cast<std::size_t>(ork.C) >= fp_.Constants.size() ||
        !constantValuesEqual(fp_.Constants[static_cast<std::size_t>(ork.C)], v, fp_, cp_))
      return false;
  }
  if (!bindConst(ork.B, v)) return false;
  t->second.erase(field);
  return true;
}

// The order index to continue at when the test was folded away.
std::optional<std::size_t> matcher::tryFoldedBranch(std::size_t i, const Instruction& f) {
  if (f.Op != JUMPIFNOT || f.D <= 0 || !isParam(f.A) || !callerLeft()) return std::nullopt;
  const int p = f.PC;
  const Instruction& x = callerAt(k_);
  const std::int64_t L = cline(x.PC);
  if (x.Op == JUMPIFNOT && L == fline(p)) return std::nullopt;
  const std::int64_t W = fline(f.NextPC);
  const int T = p + f.D + 1;
  const std::int64_t Wt = fline(T);
  const auto& arg = params_[static_cast<std::size_t>(f.A)];
  const bool boundConst = bound_[static_cast<std::size_t>(f.A)] && arg.isConst;
  const bool truthy = (boundConst && isTruthy(arg.constVal)) || (W > 0 && L == W && L != Wt);
  if (truthy && bindConst(f.A, Constant{BoolConstant{true}})) {
    posMap_[p] = x.PC;
    recomputeDead();
    return i + 1;
  }
  const int ti = fi_.indexOf(T);
  if (ti < 0 || static_cast<std::size_t>(ti) <= i) return std::nullopt;
  bool boolean = false;
  if (static_cast<std::size_t>(f.A) < fp_.ParamTypes.size())
    boolean = parseAnnotationType(fp_.ParamTypes[static_cast<std::size_t>(f.A)]).Kind == TypeKind::Boolean;
  const Constant falsy = boolean ? Constant{BoolConstant{false}} : Constant{NilConstant{}};
  if (!bindConst(f.A, falsy)) return std::nullopt;
  posMap_[p] = x.PC;
  recomputeDead();
  return static_cast<std::size_t>(ti);
}

bool matcher::constantLoadForms(const Instruction& f) {
  const Instruction& x = callerAt(k_);
  const auto k = loadedConstant(x, cp_);
  if (!k) return false;
  if (f.Op == MOVE && isParam(f.B) && bindConst(f.B, *k) && !isParam(f.A)) {
    if (!define(f.A, x.A)) return false;
    ++k_;
    return true;
  }
  if (k_ + 1 >= corder_.size()) return false;
  const Instruction& y = callerAt(k_ + 1);
  if (cline(y.PC) != fline(f.PC)) return false;
  overwritten(x.A, -1);
  pending_ = true;
  pendingReg_ = x.A;
  pendingConst_ = *k;
  pendingUsed_ = false;
  const instructionMatch m = matchInstruction(
      bc_, infos_, caller_, callee_, [this](int a, int b) { return use(a, b); },
      [this](int a, int b) { return define(a, b); }, y, f);
  pending_ = false;
  if (!m.matched || !pendingUsed_) return false;
  if (m.isJump) pairs_.push_back({m.calleeTarget, m.callerTarget});
  k_ += 2;
  return true;
}

bool matcher::generalStep(int p, const Instruction& f) {
  if (!callerLeft()) return false;
  const Instruction& x = callerAt(k_);
  posMap_[p] = x.PC;
  if (cline(x.PC) != fline(p)) return false;
  if (f.Op == DUPTABLE && x.Op == DUPTABLE) {
    if (isParam(f.A) || f.D < 0 || x.D < 0 || static_cast<std::size_t>(f.D) >= fp_.Constants.size() ||
        static_cast<std::size_t>(x.D) >= cp_.Constants.size())
      return false;
    const auto* ft = std::get_if<TableConstant>(&fp_.Constants[static_cast<std::size_t>(f.D)]);
    const auto* ct = std::get_if<TableConstant>(&cp_.Constants[static_cast<std::size_t>(x.D)]);
    if (ft == nullptr || ct == nullptr || ft->Entries.size() != ct->Entries.size()) return false;
    std::map<std::string_view, Constant> remaining;
    int equal = 0;
    for (std::size_t e = 0; e < ft->Entries.size(); ++e) {
      const auto& fe = ft->Entries[e];
      const auto& ce = ct->Entries[e];
      if (!constantsEqual(fe.Key, ce.Key, fp_, cp_)) return false;
      if (fe.Value >= 0) {
        if (ce.Value < 0 || !constantsEqual(fe.Value, ce.Value, fp_, cp_)) return false;
        ++equal;
      } else if (ce.Value >= 0) {
        if (static_cast<std::size_t>(ce.Value) >= cp_.Constants.size() || fe.Key < 0 ||
            static_cast<std::size_t>(fe.Key) >= fp_.Constants.size())
          return false;
        const Constant& v = cp_.Constants[static_cast<std::size_t>(ce.Value)];
        const auto* key = std::get_if<StringConstant>(&fp_.Constants[static_cast<std::size_t>(fe.Key)]);
        if (!isPlainValueConstant(v) || key == nullptr) return false;
        remaining[key->Value] = v;
      }
    }
    if (!define(f.A, x.A)) return false;
    if (!remaining.empty()) templates_[f.A] = std::move(remaining);
    specificity_ += equal;
    ++k_;
    return true;
  }
  // CALLFB is the compiler's call with a fallback; the copy may use either form.
  const bool calls = (f.Op == CALL || f.Op == CALLFB) && (x.Op == CALL || x.Op == CALLFB);
  if (f.Name == x.Name || calls) {
    const instructionMatch m = matchInstruction(
        bc_, infos_, caller_, callee_, [this](int a, int b) { return use(a, b); },
        [this](int a, int b) { return define(a, b); }, x, f);
    if (!m.matched) return false;
    if (m.isJump) pairs_.push_back({m.calleeTarget, m.callerTarget});
    ++k_;
    return true;
  }
  return constantLoadForms(f);
}

bool matcher::earlyReturn(int p, const Instruction& f) {
  if (!callerLeft()) return false;
  const Instruction& x = callerAt(k_);
  posMap_[p] = x.PC;
  if (f.B == 1) {
    if (!isJumpOrJumpX(x)) return false;
    pairs_.push_back({-1, x.PC + plainJumpOffset(cp_, x) + 1});
    ++k_;
    return true;
  }
  if (f.B != 2) return false;
  const int r = mapped(f.A);
  if (r < 0) return false;
  if (x.Op == MOVE && x.B == r && k_ + 1 < corder_.size()) {
    const Instruction& j = callerAt(k_ + 1);
    if (!isJumpOrJumpX(j) || (destFixed_ && dest_ != x.A)) return false;
    dest_ = x.A;
    destFixed_ = true;
    pairs_.push_back({-1, j.PC + plainJumpOffset(cp_, j) + 1});
    k_ += 2;
    return true;
  }
  if (isJumpOrJumpX(x) && (!destFixed_ || dest_ == r)) {
    dest_ = r;
    destFixed_ = true;
    pairs_.push_back({-1, x.PC + plainJumpOffset(cp_, x) + 1});
    ++k_;
    return true;
  }
  return false;
}

bool matcher::finalReturn(int p, const Instruction& f) {
  posMap_[p] = -1;
  posMap_[last_] = -1;
  if (f.B == 1) {
    if (!callerLeft()) return true;
    const Instruction& x = callerAt(k_);
    if (!isJumpOrJumpX(x) || plainJumpOffset(cp_, x) != 0) return true;
    const std::int64_t line = cline(x.PC);
    if (line < fi_.minLine || line > fi_.maxLine) return true;
    bool landsAfter = false;
    bool landsOn = false;
    for (const jumpPair& jp : pairs_) {
      if (jp.fTarget != -1 && jp.fTarget != last_) continue;
      landsAfter = landsAfter || jp.cTarget == x.NextPC;
      landsOn = landsOn || jp.cTarget == x.PC;
    }
    if (landsAfter && !landsOn) ++k_;
    return true;
  }
  if (f.B != 2) return true;
  const int r = mapped(f.A);
  if (r < 0) return false;
  if (callerLeft()) {
    const Instruction& x = callerAt(k_);
    if (x.Op == MOVE && x.B == r && cline(x.PC) == fline(p) && (!destFixed_ || dest_ == x.A)) {
      dest_ = x.A;
      destFixed_ = true;
      ++k_;
      return true;
    }
  }
  if (!destFixed_) {
    dest_ = r;
    destFixed_ = true;
    return true;
  }
  return dest_ == r;
}

std::optional<inlineMatch> matcher::complete(int start) {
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

std::optional<inlineMatch> matcher::run(int start) {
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

}  // namespace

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
  return matcher(bytecode, infos, caller, callee).run(start);
}

}  // namespace mordwyn::decompiler
