#include "decompiler/deinline/instruction_match.h"

#include <algorithm>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/deinline/constant_equality.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::deinline {

namespace {

using namespace bytecode::op;

// A register operand kept in an AUX word.
bool auxRegister(std::uint32_t aux, int& reg) {
  if (aux > 255) return false;
  reg = static_cast<int>(aux);
  return true;
}

const bytecode::Proto* protoAt(const bytecode::Bytecode& bytecode, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < bytecode.protos.size()
             ? &bytecode.protos[static_cast<std::size_t>(index)]
             : nullptr;
}

}  // namespace

std::optional<InstructionMatch> matchInstruction(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos,
                                                 int caller, int callee, const RegisterPairing& use,
                                                 const RegisterPairing& define, const bytecode::Instruction& c,
                                                 const bytecode::Instruction& f) {
  const std::optional<InstructionMatch> none;
  const bytecode::Proto* cp = protoAt(bytecode, caller);
  const bytecode::Proto* fp = protoAt(bytecode, callee);
  if (cp == nullptr || fp == nullptr || static_cast<std::size_t>(caller) >= infos.size() ||
      static_cast<std::size_t>(callee) >= infos.size())
    return none;
  // CALLFB is the compiler's call with a fallback; the copy may use either form.
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  if (!(c.op == f.op || (t.callOps.contains(c) && t.callOps.contains(f)))) return none;
  if (f.name.size() < 2 || f.name.size() > 14) return none;
  const ProtoInfo& ci = infos[static_cast<std::size_t>(caller)];
  const ProtoInfo& fi = infos[static_cast<std::size_t>(callee)];

  auto K = [&](std::int64_t fx, std::int64_t cx) { return constantsEqual(fx, cx, *fp, *cp); };
  auto u = [&](int fr, int cr) { return use(fr, cr); };
  auto d = [&](int fr, int cr) { return define(fr, cr); };
  const std::optional<InstructionMatch> ok = InstructionMatch{};
  auto jump = [&]() -> std::optional<InstructionMatch> {
    const auto ft = encodedJumpTarget(*fp, f);
    const auto ct = encodedJumpTarget(*cp, c);
    if (!ft || !ct) return none;
    return InstructionMatch{true, *ft, *ct};
  };
  auto verdict = [&](bool all) { return all ? ok : none; };

  switch (f.op) {
    case NOP: case COVERAGE:
      return ok;
    case MOVE: case NOT: case MINUS: case LENGTH:
      return verdict(u(f.b, c.b) && d(f.a, c.a));
    case ADD: case SUB: case MUL: case DIV: case MOD: case POW: case IDIV: case AND: case OR: case GETTABLE:
      return verdict(u(f.b, c.b) && u(f.c, c.c) && d(f.a, c.a));
    case ADDK: case SUBK: case MULK: case DIVK: case MODK: case POWK: case IDIVK: case ANDK: case ORK:
      return verdict(K(f.c, c.c) && u(f.b, c.b) && d(f.a, c.a));
    case SUBRK: case DIVRK:
      return verdict(K(f.b, c.b) && u(f.c, c.c) && d(f.a, c.a));
    case LOADNIL:
      return verdict(d(f.a, c.a));
    case LOADB:
      return verdict(f.b == c.b && f.c == c.c && d(f.a, c.a));
    case LOADN:
      return verdict(f.d == c.d && d(f.a, c.a));
    case LOADK: case DUPTABLE:
      return verdict(K(f.d, c.d) && d(f.a, c.a));
    case LOADKX: case GETGLOBAL:
      return verdict(K(f.aux, c.aux) && d(f.a, c.a));
    case SETGLOBAL:
      return verdict(K(f.aux, c.aux) && u(f.a, c.a));
    case GETIMPORT:
      return verdict(importsEqual(f.aux, c.aux, *fp, *cp) && d(f.a, c.a));
    case GETUPVAL:
      return verdict(upvalsMatch(infos, fi, f.b, ci, c.b) && d(f.a, c.a));
    case SETUPVAL:
      return verdict(upvalsMatch(infos, fi, f.b, ci, c.b) && u(f.a, c.a));
    case GETTABLEKS: case GETUDATAKS:
      return verdict(K(f.aux, c.aux) && u(f.b, c.b) && d(f.a, c.a));
    case SETTABLEKS: case SETUDATAKS:
      return verdict(K(f.aux, c.aux) && u(f.a, c.a) && u(f.b, c.b));
    case GETTABLEN:
      return verdict(f.c == c.c && u(f.b, c.b) && d(f.a, c.a));
    case SETTABLEN:
      return verdict(f.c == c.c && u(f.a, c.a) && u(f.b, c.b));
    case SETTABLE:
      return verdict(u(f.a, c.a) && u(f.b, c.b) && u(f.c, c.c));
    case NEWTABLE:
      return verdict(f.b == c.b && f.aux == c.aux && d(f.a, c.a));
    case NAMECALL: case NAMECALLUDATA:
      return verdict(K(f.aux, c.aux) && u(f.b, c.b) && d(f.a, c.a) && d(f.a + 1, c.a + 1));
    case CONCAT: {
      if (c.c - c.b != f.c - f.b) return none;
      for (int i = 0; i <= f.c - f.b; ++i)
        if (!u(f.b + i, c.b + i)) return none;
      return verdict(d(f.a, c.a));
    }
    case CALL: case CALLFB: {
      if (f.b != c.b || f.c != c.c || f.b == 0 || f.c == 0) return none;
      for (int i = 0; i <= f.b - 1; ++i)
        if (!u(f.a + i, c.a + i)) return none;
      for (int i = 0; i <= f.c - 2; ++i)
        if (!d(f.a + i, c.a + i)) return none;
      return ok;
    }
    case SETLIST: {
      if (f.c != c.c || f.c == 0 || f.aux != c.aux || !u(f.a, c.a)) return none;
      for (int i = 0; i <= f.c - 2; ++i)
        if (!u(f.b + i, c.b + i)) return none;
      return ok;
    }
    case FASTCALL:
      return verdict(f.a == c.a && f.c == c.c);
    case FASTCALL1:
      return verdict(f.a == c.a && f.c == c.c && u(f.b, c.b));
    case FASTCALL2: {
      int fr = 0, cr = 0;
      return verdict(f.a == c.a && f.c == c.c && u(f.b, c.b) && auxRegister(f.aux, fr) && auxRegister(c.aux, cr) &&
                     u(fr, cr));
    }
    case FASTCALL2K:
      return verdict(f.a == c.a && f.c == c.c && u(f.b, c.b) && K(f.aux, c.aux));
    case FASTCALL3:
      return verdict(f.a == c.a && f.c == c.c && u(f.b, c.b) &&
                     u(static_cast<int>(f.aux & 255), static_cast<int>(c.aux & 255)) &&
                     u(static_cast<int>((f.aux >> 8) & 255), static_cast<int>((c.aux >> 8) & 255)));
    case FASTPCALL:
      return verdict(f.a == c.a && f.b == c.b && f.c == c.c);
    case JUMP: case JUMPBACK: case JUMPX:
      return jump();
    case JUMPIF: case JUMPIFNOT:
      return u(f.a, c.a) ? jump() : none;
    case JUMPIFEQ: case JUMPIFLE: case JUMPIFLT: case JUMPIFNOTEQ: case JUMPIFNOTLE: case JUMPIFNOTLT: {
      int fr = 0, cr = 0;
      return u(f.a, c.a) && auxRegister(f.aux, fr) && auxRegister(c.aux, cr) && u(fr, cr) ? jump() : none;
    }
    case JUMPXEQKNIL:
      return (f.aux >> 31) == (c.aux >> 31) && u(f.a, c.a) ? jump() : none;
    case JUMPXEQKB:
      return (f.aux >> 31) == (c.aux >> 31) && (f.aux & 1) == (c.aux & 1) && u(f.a, c.a) ? jump() : none;
    case JUMPXEQKN: case JUMPXEQKS:
      return (f.aux >> 31) == (c.aux >> 31) && K(f.aux & 0xFFFFFF, c.aux & 0xFFFFFF) && u(f.a, c.a) ? jump() : none;
    case FORNPREP: case FORNLOOP:
      return u(f.a, c.a) && u(f.a + 1, c.a + 1) && u(f.a + 2, c.a + 2) ? jump() : none;
    case FORGLOOP:
      return f.aux == c.aux && u(f.a, c.a) ? jump() : none;
    case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT: {
      if (!u(f.a, c.a) || !u(f.a + 1, c.a + 1) || !u(f.a + 2, c.a + 2)) return none;
      const auto ft = encodedJumpTarget(*fp, f);
      const auto ct = encodedJumpTarget(*cp, c);
      if (!ft || !ct) return none;
      const bytecode::Instruction* fl = fi.insts->get(*ft);
      const bytecode::Instruction* cl = ci.insts->get(*ct);
      if (fl == nullptr || cl == nullptr || fl->op != FORGLOOP || cl->op != FORGLOOP || fl->aux != cl->aux) return none;
      const int vars = static_cast<int>(fl->aux & 255);
      for (int i = 0; i < vars; ++i)
        if (!d(f.a + 3 + i, c.a + 3 + i)) return none;
      return InstructionMatch{true, *ft, *ct};
    }
    default:
      return none;
  }
}

bool upvalsMatch(const std::vector<ProtoInfo>& infos, const ProtoInfo& calleeInfo, int calleeUpval,
                 const ProtoInfo& callerInfo, int callerUpval) {
  if (calleeUpval < 0 || callerUpval < 0 || static_cast<std::size_t>(calleeUpval) >= calleeInfo.origins.size() ||
      static_cast<std::size_t>(callerUpval) >= callerInfo.origins.size())
    return false;
  const std::optional<UpvalOrigin>& knownX = calleeInfo.origins[static_cast<std::size_t>(calleeUpval)];
  const std::optional<UpvalOrigin>& knownY = callerInfo.origins[static_cast<std::size_t>(callerUpval)];
  if (!knownX || !knownY) return false;
  const UpvalOrigin& x = *knownX;
  const UpvalOrigin& y = *knownY;
  if (x.proto != y.proto || x.reg != y.reg) return false;
  if (x.capPC == y.capPC) return true;
  if (x.proto < 0 || static_cast<std::size_t>(x.proto) >= infos.size()) return false;
  const ProtoInfo& owner = infos[static_cast<std::size_t>(x.proto)];
  if (owner.order == nullptr) return false;
  const int lo = std::min(x.capPC, y.capPC);
  const int hi = std::max(x.capPC, y.capPC);
  const bool byValue = !x.byRef || !y.byRef;
  const auto& order = *owner.order;
  for (auto it = std::lower_bound(order.begin(), order.end(), lo); it != order.end() && *it < hi; ++it) {
    const bytecode::Instruction& ins = owner.insts->at(*it);
    if (ins.op == CLOSEUPVALS && ins.a <= x.reg) return false;
    if (byValue && flow::insWritesReg(ins, x.reg)) return false;
  }
  return true;
}

}  // namespace mordwyn::decompiler::deinline
