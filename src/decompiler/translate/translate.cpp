#include "decompiler/translate/translate.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/translate/assignment.h"
#include "decompiler/translate/tables.h"

namespace mordwyn::decompiler {
namespace {

Value named(std::string text) { return newValue(std::move(text), kPrecName); }

void takeLines(Value& v, std::span<const Value> parts) {
  const LineSpan span = mergeValueLines(parts);
  v.StartLine = span.start;
  v.EndLine = span.end;
}

Result<Value> upvalueRead(Function& fn, const Instruction& ins) {
  MORDWYN_ASSIGN_OR_RETURN(upvalueBinding h, fn.upvalue(ins.B));
  if (h.kind == upvalueKind::constant) return literalValue(h.name);
  Value v = named(h.readText());
  bool effectFree = false;
  if (h.kind == upvalueKind::value) {
    MORDWYN_ASSIGN_OR_RETURN(const std::unordered_set<int> written, writtenUpvalues(fn.emitter(), fn.index()));
    effectFree = !written.contains(ins.B);
  }
  if (effectFree) {
    if (h.proto) v.CalleeProto = *h.proto;
  } else {
    v.Effects.push_back(ins.PC);
  }
  return v;
}

Result<Value> tableRead(Function& fn, block& b, const Instruction& ins, std::optional<Value>* restoredBase) {
  const Emitter& e = fn.emitter();
  operand base = makeOperand(ins.B, ins.PC);
  base.prefix = true;
  std::vector<operand> ops{base};
  if (ins.is(op::GETTABLE)) ops.push_back(makeOperand(ins.C, ins.PC));
  std::string suffix;
  if (ins.is(op::GETTABLEN)) {
    suffix = "[" + std::to_string(ins.C + 1) + "]";
  } else if (!ins.is(op::GETTABLE)) {
    MORDWYN_ASSIGN_OR_RETURN(suffix, e.fieldSuffix(fn.proto(), ins));
  }
  // The first read of a field update leaves its base pending for the store.
  std::optional<Value> sharedBase;
  if (ins.is(op::GETTABLEKS) && suffix.starts_with(".")) sharedBase = compoundFieldBase(fn, b, ins);
  regMask liveAllowed;
  if (sharedBase) liveAllowed.add(ins.B);
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, EffectList{ins.PC}, false, {}, {}, liveAllowed));
  if (sharedBase) *restoredBase = std::move(sharedBase);
  if (ins.is(op::GETTABLE)) suffix = "[" + vals[1].Text.str() + "]";
  Value v = named(vals[0].wrap(kPrecName) + suffix);
  EffectsAndRegs er = mergeValues(vals, EffectList{ins.PC});
  v.Effects = std::move(er.effects);
  v.Regs = er.regs;
  takeLines(v, vals);
  return v;
}

Status setGlobalOrUpvalue(Function& fn, block& b, const Instruction& ins) {
  std::string target;
  if (ins.is(op::SETGLOBAL)) {
    MORDWYN_ASSIGN_OR_RETURN(target, fn.emitter().globalName(ins.Aux, fn.proto()));
  } else {
    MORDWYN_ASSIGN_OR_RETURN(upvalueBinding h, fn.upvalue(ins.B));
    target = h.readText();
  }
  const operand ops[] = {makeOperand(ins.A, ins.PC)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, EffectList{ins.PC}));
  EffectList effects = vals[0].Effects;
  effects.push_back(ins.PC);
  return b.statement(assignment(target, vals[0], ins.is(op::SETGLOBAL), fn.exactMode()), effects);
}

Result<Value> binary(Function& fn, block& b, const Instruction& ins, std::string_view opText) {
  const OpcodeTables& t = opcodeTables();
  const Proto& p = fn.proto();
  if (t.binaryOps.contains(ins) || t.logicOps.contains(ins)) {
    const bool logic = t.logicOps.contains(ins);
    operand l = makeOperand(ins.B, ins.PC), r = makeOperand(ins.C, ins.PC);
    l.pure = r.pure = logic;
    const operand ops[] = {l, r};
    const EffectList own = logic ? EffectList{} : EffectList{ins.PC};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, own));
    return binaryExpr(opText, vals[0], vals[1], own);
  }
  const bool reversed = ins.is(op::SUBRK) || ins.is(op::DIVRK);
  const bool logic = t.logicConstantOps.contains(ins);
  MORDWYN_ASSIGN_OR_RETURN(std::string k, fn.emitter().literal(reversed ? ins.B : ins.C, p));
  const operand ops[] = {makeOperand(reversed ? ins.C : ins.B, ins.PC)};
  const EffectList own = logic ? EffectList{} : EffectList{ins.PC};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, own));
  const Value constant = literalValue(std::move(k));
  return reversed ? binaryExpr(opText, constant, vals[0], own) : binaryExpr(opText, vals[0], constant, own);
}

Status varargs(Function& fn, block& b, const Instruction& ins) {
  if (!fn.proto().Variadic) return Error::decompile("GETVARARGS in a non-variadic function");
  if (ins.B == 1) return {};
  Value v = newValue("...", kPrecAtom);
  if (ins.B == 0) {
    v.Expands = v.Multi = true;
  } else {
    v.Width = ins.B - 1;
    v.Expands = ins.B == 2;
  }
  return b.define(ins.A, v, ins.PC);
}

void recordLoadNilLine(Function& fn, block& b, const Instruction& ins) {
  if (!fn.normalMode() || !fn.hasLineInfo()) return;
  auto name = fn.name(ins.A);
  if (!name.ok()) return;
  fn.recordFirstLoadNil(std::move(*name), b.validSourceLine(ins.PC));
}

}  // namespace

Result<Value> load(Function& fn, const Instruction& ins) {
  switch (ins.Op) {
    case op::LOADNIL:
      return newValue("nil", kPrecAtom);
    case op::LOADB:
      if (ins.B > 1) return Error::decompile(format("Invalid LOADB at word %d", ins.PC));
      return newValue(ins.B == 1 ? "true" : "false", kPrecAtom);
    case op::LOADN:
      return literalValue(std::to_string(static_cast<std::int16_t>(ins.D)));
    case op::LOADK:
    case op::LOADKX: {
      MORDWYN_ASSIGN_OR_RETURN(std::string text,
                               fn.emitter().literal(ins.Op == op::LOADK ? std::int64_t{ins.D} : std::int64_t{ins.Aux},
                                                  fn.proto()));
      return literalValue(std::move(text));
    }
    default:
      return Error::decompile(format("Unsupported opcode %s at word %d", std::string(ins.Name).c_str(), ins.PC));
  }
}

Result<int> translate(Function& fn, block& b, const Instruction& ins) {
  const OpcodeTables& t = opcodeTables();
  const Emitter& e = fn.emitter();
  const int next = ins.NextPC;

  if (t.ignoredOps.contains(ins)) return next;
  if (t.fastcallOps.contains(ins)) {
    const Instruction* fallback = fn.fx().instructions.get(ins.PC + ins.C + 1);
    if (fallback == nullptr || !t.callOps.contains(*fallback))
      return Error::decompile(format("Invalid fastcall fallback at word %d", ins.PC));
    return next;
  }
  if (ins.is(op::CLOSEUPVALS)) {
    MORDWYN_TRY(closeUpvalues(fn, b, ins));
    return next;
  }
  if (t.constantLoadOps.contains(ins)) {
    MORDWYN_ASSIGN_OR_RETURN(Value v, load(fn, ins));
    if (ins.is(op::LOADNIL)) recordLoadNilLine(fn, b, ins);
    MORDWYN_TRY(b.define(ins.A, v, ins.PC));
    return next;
  }
  if (ins.is(op::GETGLOBAL) || ins.is(op::GETIMPORT)) {
    MORDWYN_ASSIGN_OR_RETURN(std::string text, e.loadExpression(fn.proto(), ins));
    Value v = named(std::move(text));
    if (ins.is(op::GETGLOBAL) || !fn.fx().fastcallImports.contains(ins.PC)) v.Effects.push_back(ins.PC);
    MORDWYN_TRY(b.define(ins.A, v, ins.PC));
    return next;
  }
  if (ins.is(op::GETUPVAL)) {
    MORDWYN_ASSIGN_OR_RETURN(Value v, upvalueRead(fn, ins));
    MORDWYN_TRY(b.define(ins.A, v, ins.PC));
    return next;
  }
  if (ins.is(op::MOVE)) {
    const operand ops[] = {makeOperand(ins.B, ins.PC)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, {}, true));
    MORDWYN_TRY(b.define(ins.A, vals[0], ins.PC));
    return next;
  }
  if (ins.is(op::GETTABLE) || ins.is(op::GETTABLEKS) || ins.is(op::GETTABLEN) || ins.is(op::GETUDATAKS)) {
    std::optional<Value> base;
    MORDWYN_ASSIGN_OR_RETURN(Value v, tableRead(fn, b, ins, &base));
    MORDWYN_TRY(b.define(ins.A, v, ins.PC));
    if (base) b.keepPending(ins.B, std::move(*base));
    return next;
  }
  if (t.tableStoreOps.contains(ins)) {
    MORDWYN_TRY(store(fn, b, ins));
    return next;
  }
  if (ins.is(op::SETGLOBAL) || ins.is(op::SETUPVAL)) {
    MORDWYN_TRY(setGlobalOrUpvalue(fn, b, ins));
    return next;
  }
  for (const OpcodeTextMap* m : {&t.binaryOps, &t.logicOps, &t.constantBinaryOps, &t.logicConstantOps}) {
    if (!m->contains(ins)) continue;
    MORDWYN_ASSIGN_OR_RETURN(Value v, binary(fn, b, ins, m->lookup(ins)));
    MORDWYN_TRY(b.define(ins.A, v, ins.PC));
    return next;
  }
  if (ins.is(op::SUBRK) || ins.is(op::DIVRK)) {
    MORDWYN_ASSIGN_OR_RETURN(Value v, binary(fn, b, ins, ins.is(op::SUBRK) ? "-" : "/"));
    MORDWYN_TRY(b.define(ins.A, v, ins.PC));
    return next;
  }
  if (ins.is(op::CONCAT)) {
    if (ins.C < ins.B) return Error::decompile(format("Invalid CONCAT range at word %d", ins.PC));
    std::vector<operand> ops;
    ops.reserve(static_cast<std::size_t>(ins.C - ins.B + 1));
    for (int r = ins.B; r <= ins.C; ++r) ops.push_back(makeOperand(r, ins.PC));
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, EffectList{ins.PC}));
    MORDWYN_TRY(b.define(ins.A, concatExpr(vals, EffectList{ins.PC}), ins.PC));
    return next;
  }
  if (t.unaryOps.contains(ins)) {
    const EffectList own = ins.is(op::NOT) ? EffectList{} : EffectList{ins.PC};
    const operand ops[] = {makeOperand(ins.B, ins.PC)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, own));
    MORDWYN_TRY(b.define(ins.A, unaryExpr(t.unaryOps.lookup(ins), vals[0], own), ins.PC));
    return next;
  }
  if (ins.is(op::NEWTABLE) || ins.is(op::DUPTABLE)) {
    MORDWYN_TRY(newTable(fn, b, ins));
    return next;
  }
  if (ins.is(op::SETLIST)) {
    MORDWYN_TRY(setlist(fn, b, ins));
    return next;
  }
  if (t.closureOps.contains(ins)) return closure(fn, b, ins);
  if (t.namecallOps.contains(ins)) return namecall(fn, b, ins);
  if (ins.is(op::GETVARARGS)) {
    MORDWYN_TRY(varargs(fn, b, ins));
    return next;
  }
  if (ins.is(op::CAPTURE)) return Error::decompile(format("Orphan CAPTURE instruction at word %d", ins.PC));
  if (t.callOps.contains(ins)) {
    MORDWYN_TRY(call(fn, b, "", -1, ins));
    return next;
  }
  return Error::decompile(format("Unsupported opcode %s at word %d", std::string(ins.Name).c_str(), ins.PC));
}

}  // namespace mordwyn::decompiler
