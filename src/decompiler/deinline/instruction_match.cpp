#include "decompiler/deinline/instruction_match.h"

#include <algorithm>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/deinline/constant_equality.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler {

namespace {

using namespace op;

// A register operand kept in an AUX word.
bool auxRegister(std::uint32_t aux, int& reg) {
  if (aux > 255) return false;
  reg = static_cast<int>(aux);
  return true;
}

const Proto* protoAt(const Bytecode& bytecode, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < bytecode.Protos.size()
             ? &bytecode.Protos[static_cast<std::size_t>(index)]
             : nullptr;
}

}  // namespace

std::optional<instructionMatch> matchInstruction(const Bytecode& bytecode, const std::vector<protoInfo>& infos,
                                                 int caller, int callee, const registerPairing& use,
                                                 const registerPairing& define, const Instruction& c,
                                                 const Instruction& f) {
  const std::optional<instructionMatch> none;
  const Proto* cp = protoAt(bytecode, caller);
  const Proto* fp = protoAt(bytecode, callee);
  if (cp == nullptr || fp == nullptr || static_cast<std::size_t>(caller) >= infos.size() ||
      static_cast<std::size_t>(callee) >= infos.size())
    return none;
  // CALLFB is the compiler's call with a fallback; the copy may use either form.
  const OpcodeTables& t = opcodeTables();
  if (!(c.Op == f.Op || (t.callOps.contains(c) && t.callOps.contains(f)))) return none;
  if (f.Name.size() < 2 || f.Name.size() > 14) return none;
  const protoInfo& ci = infos[static_cast<std::size_t>(caller)];
  const protoInfo& fi = infos[static_cast<std::size_t>(callee)];

  auto K = [&](std::int64_t fx, std::int64_t cx) { return constantsEqual(fx, cx, *fp, *cp); };
  auto u = [&](int fr, int cr) { return use(fr, cr); };
  auto d = [&](int fr, int cr) { return define(fr, cr); };
  const std::optional<instructionMatch> ok = instructionMatch{};
  auto jump = [&]() -> std::optional<instructionMatch> {
    const auto ft = encodedJumpTarget(*fp, f);
    const auto ct = encodedJumpTarget(*cp, c);
    if (!ft || !ct) return none;
    return instructionMatch{true, *ft, *ct};
  };
  auto verdict = [&](bool all) { return all ? ok : none; };

  switch (f.Op) {
    case NOP: case COVERAGE:
      return ok;
    case MOVE: case NOT: case MINUS: case LENGTH:
      return verdict(u(f.B, c.B) && d(f.A, c.A));
    case ADD: case SUB: case MUL: case DIV: case MOD: case POW: case IDIV: case AND: case OR: case GETTABLE:
      return verdict(u(f.B, c.B) && u(f.C, c.C) && d(f.A, c.A));
    case ADDK: case SUBK: case MULK: case DIVK: case MODK: case POWK: case IDIVK: case ANDK: case ORK:
      return verdict(K(f.C, c.C) && u(f.B, c.B) && d(f.A, c.A));
    case SUBRK: case DIVRK:
      return verdict(K(f.B, c.B) && u(f.C, c.C) && d(f.A, c.A));
    case LOADNIL:
      return verdict(d(f.A, c.A));
    case LOADB:
      return verdict(f.B == c.B && f.C == c.C && d(f.A, c.A));
    case LOADN:
      return verdict(f.D == c.D && d(f.A, c.A));
    case LOADK: case DUPTABLE:
      return verdict(K(f.D, c.D) && d(f.A, c.A));
    case LOADKX: case GETGLOBAL:
      return verdict(K(f.Aux, c.Aux) && d(f.A, c.A));
    case SETGLOBAL:
      return verdict(K(f.Aux, c.Aux) && u(f.A, c.A));
    case GETIMPORT:
      return verdict(importsEqual(f.Aux, c.Aux, *fp, *cp) && d(f.A, c.A));
    case GETUPVAL:
      return verdict(upvalsMatch(infos, fi, f.B, ci, c.B) && d(f.A, c.A));
    case SETUPVAL:
      return verdict(upvalsMatch(infos, fi, f.B, ci, c.B) && u(f.A, c.A));
    case GETTABLEKS: case GETUDATAKS:
      return verdict(K(f.Aux, c.Aux) && u(f.B, c.B) && d(f.A, c.A));
    case SETTABLEKS: case SETUDATAKS:
      return verdict(K(f.Aux, c.Aux) && u(f.A, c.A) && u(f.B, c.B));
    case GETTABLEN:
      return verdict(f.C == c.C && u(f.B, c.B) && d(f.A, c.A));
    case SETTABLEN:
      return verdict(f.C == c.C && u(f.A, c.A) && u(f.B, c.B));
    case SETTABLE:
      return verdict(u(f.A, c.A) && u(f.B, c.B) && u(f.C, c.C));
    case NEWTABLE:
      return verdict(f.B == c.B && f.Aux == c.Aux && d(f.A, c.A));
    case NAMECALL: case NAMECALLUDATA:
      return verdict(K(f.Aux, c.Aux) && u(f.B, c.B) && d(f.A, c.A) && d(f.A + 1, c.A + 1));
    case CONCAT: {
      if (c.C - c.B != f.C - f.B) return none;
      for (int i = 0; i <= f.C - f.B; ++i)
        if (!u(f.B + i, c.B + i)) return none;
      return verdict(d(f.A, c.A));
    }
    case CALL: case CALLFB: {
      if (f.B != c.B || f.C != c.C || f.B == 0 || f.C == 0) return none;
      for (int i = 0; i <= f.B - 1; ++i)
        if (!u(f.A + i, c.A + i)) return none;
      for (int i = 0; i <= f.C - 2; ++i)
        if (!d(f.A + i, c.A + i)) return none;
      return ok;
    }
    case SETLIST: {
      if (f.C != c.C || f.C == 0 || f.Aux != c.Aux || !u(f.A, c.A)) return none;
      for (int i = 0; i <= f.C - 2; ++i)
        if (!u(f.B + i, c.B + i)) return none;
      return ok;
    }
    case FASTCALL:
      return verdict(f.A == c.A && f.C == c.C);
    case FASTCALL1:
      return verdict(f.A == c.A && f.C == c.C && u(f.B, c.B));
    case FASTCALL2: {
      int fr = 0, cr = 0;
      return verdict(f.A == c.A && f.C == c.C && u(f.B, c.B) && auxRegister(f.Aux, fr) && auxRegister(c.Aux, cr) &&
                     u(fr, cr));
    }
    case FASTCALL2K:
      return verdict(f.A == c.A && f.C == c.C && u(f.B, c.B) && K(f.Aux, c.Aux));
    case FASTCALL3:
      return verdict(f.A == c.A && f.C == c.C && u(f.B, c.B) &&
                     u(static_cast<int>(f.Aux & 255), static_cast<int>(c.Aux & 255)) &&
                     u(static_cast<int>((f.Aux >> 8) & 255), static_cast<int>((c.Aux >> 8) & 255)));
    case FASTPCALL:
      return verdict(f.A == c.A && f.B == c.B && f.C == c.C);
    case JUMP: case JUMPBACK: case JUMPX:
      return jump();
    case JUMPIF: case JUMPIFNOT:
      return u(f.A, c.A) ? jump() : none;
    case JUMPIFEQ: case JUMPIFLE: case JUMPIFLT: case JUMPIFNOTEQ: case JUMPIFNOTLE: case JUMPIFNOTLT: {
      int fr = 0, cr = 0;
      return u(f.A, c.A) && auxRegister(f.Aux, fr) && auxRegister(c.Aux, cr) && u(fr, cr) ? jump() : none;
    }
    case JUMPXEQKNIL:
      return (f.Aux >> 31) == (c.Aux >> 31) && u(f.A, c.A) ? jump() : none;
    case JUMPXEQKB:
      return (f.Aux >> 31) == (c.Aux >> 31) && (f.Aux & 1) == (c.Aux & 1) && u(f.A, c.A) ? jump() : none;
    case JUMPXEQKN: case JUMPXEQKS:
      return (f.Aux >> 31) == (c.Aux >> 31) && K(f.Aux & 0xFFFFFF, c.Aux & 0xFFFFFF) && u(f.A, c.A) ? jump() : none;
    case FORNPREP: case FORNLOOP:
      return u(f.A, c.A) && u(f.A + 1, c.A + 1) && u(f.A + 2, c.A + 2) ? jump() : none;
    case FORGLOOP:
      return f.Aux == c.Aux && u(f.A, c.A) ? jump() : none;
    case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT: {
      if (!u(f.A, c.A) || !u(f.A + 1, c.A + 1) || !u(f.A + 2, c.A + 2)) return none;
      const auto ft = encodedJumpTarget(*fp, f);
      const auto ct = encodedJumpTarget(*cp, c);
      if (!ft || !ct) return none;
      const Instruction* fl = fi.insts->get(*ft);
      const Instruction* cl = ci.insts->get(*ct);
      if (fl == nullptr || cl == nullptr || fl->Op != FORGLOOP || cl->Op != FORGLOOP || fl->Aux != cl->Aux) return none;
      const int vars = static_cast<int>(fl->Aux & 255);
      for (int i = 0; i < vars; ++i)
        if (!d(f.A + 3 + i, c.A + 3 + i)) return none;
      return instructionMatch{true, *ft, *ct};
    }
    default:
      return none;
  }
}

bool upvalsMatch(const std::vector<protoInfo>& infos, const protoInfo& calleeInfo, int calleeUpval,
                 const protoInfo& callerInfo, int callerUpval) {
  if (calleeUpval < 0 || callerUpval < 0 || static_cast<std::size_t>(calleeUpval) >= calleeInfo.origins.size() ||
      static_cast<std::size_t>(callerUpval) >= callerInfo.origins.size())
    return false;
  const std::optional<upvalOrigin>& knownX = calleeInfo.origins[static_cast<std::size_t>(calleeUpval)];
  const std::optional<upvalOrigin>& knownY = callerInfo.origins[static_cast<std::size_t>(callerUpval)];
  if (!knownX || !knownY) return false;
  const upvalOrigin& x = *knownX;
  const upvalOrigin& y = *knownY;
  if (x.proto != y.proto || x.reg != y.reg) return false;
  if (x.capPC == y.capPC) return true;
  if (x.proto < 0 || static_cast<std::size_t>(x.proto) >= infos.size()) return false;
  const protoInfo& owner = infos[static_cast<std::size_t>(x.proto)];
  if (owner.order == nullptr) return false;
  const int lo = std::min(x.capPC, y.capPC);
  const int hi = std::max(x.capPC, y.capPC);
  const bool byValue = !x.byRef || !y.byRef;
  const auto& order = *owner.order;
  for (auto it = std::lower_bound(order.begin(), order.end(), lo); it != order.end() && *it < hi; ++it) {
    const Instruction& ins = owner.insts->at(*it);
    if (ins.Op == CLOSEUPVALS && ins.A <= x.reg) return false;
    if (byValue && insWritesReg(ins, x.reg)) return false;
  }
  return true;
}

}  // namespace mordwyn::decompiler
