/*
 * Turns one bytecode instruction at a time into expressions and statements held by a block.
 * translate() tests the instruction against opcode sets and single opcodes in a fixed order, and
 * the first match handles it. A typical handler takes its operand values from the block, builds a
 * new value with text, precedence and effects, and defines that in register A; writes to globals
 * and upvalues become statements instead. An instruction that may have side effects adds its own
 * pc to the effect list, which travels with the value into whatever later uses it. The result is
 * the pc to go on from, and an error ends the work on that instruction at once.
 */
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

namespace mordwyn::decompiler::translate {
namespace {

// The name precedence lets tableRead append a further field or index to this text without
// parentheses.
expr::Value named(std::string text) { return expr::newValue(std::move(text), expr::kPrecName); }

// Replaces the line span of v instead of widening it, so parts must hold every value that went
// into v.
void takeLines(expr::Value& v, std::span<const expr::Value> parts) {
  const expr::LineSpan span = expr::mergeValueLines(parts);
  v.startLine = span.start;
  v.endLine = span.end;
}

// A constant binding becomes a literal without effects. Other kinds read as the upvalue's text and
// carry this pc as an effect, unless the binding is of kind value and its index is missing from
// the function's written set.
Result<expr::Value> upvalueRead(function::Function& fn, const bytecode::Instruction& ins) {
  MORDWYN_ASSIGN_OR_RETURN(const function::UpvalueBinding* h, fn.upvalue(ins.b));
  if (h->kind == function::UpvalueKind::constant) return expr::literalValue(h->name);
  expr::Value v;
  MORDWYN_ASSIGN_OR_RETURN(v.text, fn.upvalueText(ins.b));
  v.prec = expr::kPrecName;
  bool effectFree = false;
  if (h->kind == function::UpvalueKind::value) {
    MORDWYN_ASSIGN_OR_RETURN(const std::unordered_set<int>* written, function::cachedWrittenUpvalues(fn.emitter(), fn.index()));
    effectFree = !written->contains(ins.b);
  }
  // The known callee is attached only when the upvalue is never written, since a written one could
  // hold another function by the time it is called.
  if (effectFree) {
    if (h->proto) v.calleeProto = *h->proto;
  } else {
    v.effects.push_back(ins.pc);
  }
  return v;
}

// Builds the text of a table read from its base and a key, number or field. When the base must
// stay available, it is handed out through restoredBase, and the caller has to put it back with
// keepPending.
Result<expr::Value> tableRead(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins, std::optional<expr::Value>* restoredBase) {
  const function::Emitter& e = fn.emitter();
  expr::Operand base = expr::makeOperand(ins.b, ins.pc);
  base.prefix = true;
  const expr::Operand both[] = {base, expr::makeOperand(ins.c, ins.pc)};
  // C names a key register only for GETTABLE. The other reads drop the second operand, so vals[1]
  // exists only when indexed is true.
  const std::span<const expr::Operand> ops(both, ins.is(bytecode::op::GETTABLE) ? 2 : 1);
  std::string suffix;
  if (ins.is(bytecode::op::GETTABLEN)) {
    // C holds the index less one: a C of 0 gives [1], and 255 gives [256].
    suffix = "[" + std::to_string(ins.c + 1) + "]";
  } else if (!ins.is(bytecode::op::GETTABLE)) {
    MORDWYN_ASSIGN_OR_RETURN(suffix, e.fieldSuffix(fn.proto(), ins));
  }
  // The first read of a field update leaves its base pending for the store.
  std::optional<expr::Value> sharedBase;
  // Must run before take, because its answer decides whether the base register goes into
  // liveAllowed.
  if (ins.is(bytecode::op::GETTABLEKS) && suffix.starts_with(".")) sharedBase = compoundFieldBase(fn, b, ins);
  flow::RegMask liveAllowed;
  if (sharedBase) liveAllowed.add(ins.b);
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, expr::EffectList{ins.pc}, false, {}, {}, liveAllowed));
  // Set only after take has succeeded, so a failed read leaves the caller's optional empty.
  if (sharedBase) *restoredBase = std::move(sharedBase);
  // The read's text in one buffer: base, then the key or field.
  const expr::Value& baseVal = vals[0];
  // A base that binds more loosely than a name needs parentheses: a .. b with the suffix .x
  // becomes (a .. b).x.
  const bool wrapped = baseVal.prec < expr::kPrecName;
  const bool indexed = ins.is(bytecode::op::GETTABLE);
  std::string text;
  // The first 2 leaves room for parentheses, the second for square brackets. Base t with key i
  // reserves 6 characters, although t[i] fills only 4.
  text.reserve(baseVal.text.size() + 2 + (indexed ? vals[1].text.size() + 2 : suffix.size()));
  if (wrapped) text += '(';
  text += baseVal.text.view();
  if (wrapped) text += ')';
  if (indexed) {
    text += '[';
    text += vals[1].text.view();
    text += ']';
  } else {
    text += suffix;
  }
  expr::Value v = named(std::move(text));
  // named() starts without effects, so the effects of the operands and this read's own pc have to
  // be merged in here.
  expr::EffectsAndRegs er = expr::mergeValues(vals, expr::EffectList{ins.pc});
  v.effects = std::move(er.effects);
  v.regs = er.regs;
  takeLines(v, vals);
  return v;
}

// The value comes from register A in both cases, while the target is named by the aux word for a
// global and by B for an upvalue.
Status setGlobalOrUpvalue(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  std::string target;
  if (ins.is(bytecode::op::SETGLOBAL)) {
    MORDWYN_ASSIGN_OR_RETURN(target, fn.emitter().globalName(ins.aux, fn.proto()));
  } else {
    MORDWYN_ASSIGN_OR_RETURN(const function::UpvalueBinding* h, fn.upvalue(ins.b));
    target = h->readText();
  }
  const expr::Operand ops[] = {expr::makeOperand(ins.a, ins.pc)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, expr::EffectList{ins.pc}));
  // The statement carries the effects of the value first and then its own pc.
  expr::EffectList effects = vals[0].effects;
  effects.push_back(ins.pc);
  return b.statement(assignment(target, vals[0], ins.is(bytecode::op::SETGLOBAL), fn.exactMode(), fn.exactLineTags(), b.validSourceLine(ins.pc)),
                     effects);
}

// Handles both operand shapes: two registers, or one register and one constant. The caller
// supplies the operator text, and the opcode tables are checked again here to pick the shape.
Result<expr::Value> binary(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins, std::string_view opText) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  const bytecode::Proto& p = fn.proto();
  if (t.binaryOps.contains(ins) || t.logicOps.contains(ins)) {
    const bool logic = t.logicOps.contains(ins);
    expr::Operand l = expr::makeOperand(ins.b, ins.pc), r = expr::makeOperand(ins.c, ins.pc);
    // Logic operators call no metamethod, so they add no effect of their own. Arithmetic and
    // comparison can call one, hence the pc in own and the opposite operand flags.
    l.pure = r.pure = logic;
    l.readAtConsumer = r.readAtConsumer = !logic;
    const expr::Operand ops[] = {l, r};
    const expr::EffectList own = logic ? expr::EffectList{} : expr::EffectList{ins.pc};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, own));
    return expr::binaryExpr(opText, vals[0], vals[1], own);
  }
  // These two keep the constant on the left, with its index in B and the register in C. A SUBRK
  // whose constant is 10 and whose register holds x gives 10 - x.
  const bool reversed = ins.is(bytecode::op::SUBRK) || ins.is(bytecode::op::DIVRK);
  const bool logic = t.logicConstantOps.contains(ins);
  MORDWYN_ASSIGN_OR_RETURN(std::string k, fn.emitter().literal(reversed ? ins.b : ins.c, p));
  const expr::Operand ops[] = {expr::makeOperand(reversed ? ins.c : ins.b, ins.pc)};
  const expr::EffectList own = logic ? expr::EffectList{} : expr::EffectList{ins.pc};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, own));
  const expr::Value constant = expr::literalValue(std::move(k));
  return reversed ? expr::binaryExpr(opText, constant, vals[0], own) : expr::binaryExpr(opText, vals[0], constant, own);
}

// B is the number of wanted values plus one, and 0 asks for all of them. B of 1 defines nothing, B
// of 2 gives width 1 with expands set, and B of 4 gives width 3 without it.
Status varargs(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  if (!fn.proto().variadic) return Error::decompile("GETVARARGS in a non-variadic function");
  if (ins.b == 1) return {};
  expr::Value v = expr::newValue("...", expr::kPrecAtom);
  if (ins.b == 0) {
    v.expands = v.multi = true;
  } else {
    v.width = ins.b - 1;
    v.expands = ins.b == 2;
  }
  return b.define(ins.a, std::move(v), ins.pc);
}

// Does nothing outside normal mode or without line info. A register without a name is skipped
// quietly, not reported as an error.
void recordLoadNilLine(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  if (!fn.normalMode() || !fn.hasLineInfo()) return;
  auto name = fn.name(ins.a);
  if (!name.ok()) return;
  fn.recordFirstLoadNil(std::move(*name), b.validSourceLine(ins.pc));
}

}  // namespace

// Needs no block and defines no register, so the caller decides where the value goes. The value
// gets no pc as an effect.
Result<expr::Value> load(function::Function& fn, const bytecode::Instruction& ins) {
  switch (ins.op) {
    case bytecode::op::LOADNIL:
      return expr::newValue("nil", expr::kPrecAtom);
    case bytecode::op::LOADB:
      if (ins.b > 1) return Error::decompile(format("Invalid LOADB at word %d", ins.pc));
      return expr::newValue(ins.b == 1 ? "true" : "false", expr::kPrecAtom);
    case bytecode::op::LOADN:
      // The cast keeps the low 16 bits as a signed number, so both -1 and 65535 come out as -1.
      return expr::literalValue(std::to_string(static_cast<std::int16_t>(ins.d)));
    case bytecode::op::LOADK:
    case bytecode::op::LOADKX: {
      // LOADK has its constant index in D, LOADKX in the aux word.
      MORDWYN_ASSIGN_OR_RETURN(std::string text,
                               fn.emitter().literal(ins.op == bytecode::op::LOADK ? std::int64_t{ins.d} : std::int64_t{ins.aux},
                                                  fn.proto()));
      return expr::literalValue(std::move(text));
    }
    default:
      return Error::decompile(format("Unsupported opcode %s at word %d", std::string(ins.name).c_str(), ins.pc));
  }
}

// Handlers take operands before they define A, so an instruction that reads and writes the same
// register sees the old value.
Result<int> translate(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  const function::Emitter& e = fn.emitter();
  const int next = ins.nextPC;

  if (t.ignoredOps.contains(ins)) return next;
  if (t.fastcallOps.contains(ins)) {
    // The fallback call lies C + 1 words further on: pc 10 with C of 3 points to word 14. Only its
    // presence is checked; the fast call itself yields no text.
    const bytecode::Instruction* fallback = fn.flowFacts().instructions.get(ins.pc + ins.c + 1);
    if (fallback == nullptr || !t.callOps.contains(*fallback))
      return Error::decompile(format("Invalid fastcall fallback at word %d", ins.pc));
    return next;
  }
  if (ins.is(bytecode::op::CLOSEUPVALS)) {
    MORDWYN_TRY(closeUpvalues(fn, b, ins));
    return next;
  }
  if (t.constantLoadOps.contains(ins)) {
    MORDWYN_ASSIGN_OR_RETURN(expr::Value v, load(fn, ins));
    if (ins.is(bytecode::op::LOADNIL)) recordLoadNilLine(fn, b, ins);
    MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
    return next;
  }
  if (ins.is(bytecode::op::GETGLOBAL) || ins.is(bytecode::op::GETIMPORT)) {
    MORDWYN_ASSIGN_OR_RETURN(std::string text, e.loadExpression(fn.proto(), ins));
    expr::Value v = named(std::move(text));
    // A global read always counts as an effect, an import only when its pc is not listed among the
    // fastcall imports.
    if (ins.is(bytecode::op::GETGLOBAL) || !fn.flowFacts().fastcallImports.contains(ins.pc)) v.effects.push_back(ins.pc);
    MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
    return next;
  }
  if (ins.is(bytecode::op::GETUPVAL)) {
    MORDWYN_ASSIGN_OR_RETURN(expr::Value v, upvalueRead(fn, ins));
    MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
    return next;
  }
  if (ins.is(bytecode::op::MOVE)) {
    const expr::Operand ops[] = {expr::makeOperand(ins.b, ins.pc)};
    // The value moves on whole, with its text, precedence and effects, and the move adds no effect
    // of its own.
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, {}, true));
    MORDWYN_TRY(b.define(ins.a, std::move(vals[0]), ins.pc));
    return next;
  }
  if (ins.is(bytecode::op::GETTABLE) || ins.is(bytecode::op::GETTABLEKS) || ins.is(bytecode::op::GETTABLEN) || ins.is(bytecode::op::GETUDATAKS)) {
    std::optional<expr::Value> base;
    MORDWYN_ASSIGN_OR_RETURN(expr::Value v, tableRead(fn, b, ins, &base));
    MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
    if (base) b.keepPending(ins.b, std::move(*base));
    return next;
  }
  if (t.tableStoreOps.contains(ins)) {
    MORDWYN_TRY(store(fn, b, ins));
    return next;
  }
  if (ins.is(bytecode::op::SETGLOBAL) || ins.is(bytecode::op::SETUPVAL)) {
    MORDWYN_TRY(setGlobalOrUpvalue(fn, b, ins));
    return next;
  }
  // SUBRK and DIVRK are matched after this loop, with their operator text given there.
  for (const bytecode::OpcodeTextMap* m : {&t.binaryOps, &t.logicOps, &t.constantBinaryOps, &t.logicConstantOps}) {
    if (!m->contains(ins)) continue;
    MORDWYN_ASSIGN_OR_RETURN(expr::Value v, binary(fn, b, ins, m->lookup(ins)));
    MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
    return next;
  }
  if (ins.is(bytecode::op::SUBRK) || ins.is(bytecode::op::DIVRK)) {
    MORDWYN_ASSIGN_OR_RETURN(expr::Value v, binary(fn, b, ins, ins.is(bytecode::op::SUBRK) ? "-" : "/"));
    MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
    return next;
  }
  if (ins.is(bytecode::op::CONCAT)) {
    // Both ends are included, so B of 2 and C of 4 join three registers. The check also keeps a
    // negative count from turning into a huge size in reserve.
    if (ins.c < ins.b) return Error::decompile(format("Invalid CONCAT range at word %d", ins.pc));
    std::vector<expr::Operand> ops;
    ops.reserve(static_cast<std::size_t>(ins.c - ins.b + 1));
    for (int r = ins.b; r <= ins.c; ++r) ops.push_back(expr::makeOperand(r, ins.pc));
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, expr::EffectList{ins.pc}));
    MORDWYN_TRY(b.define(ins.a, expr::concatExpr(vals, expr::EffectList{ins.pc}, fn.exactLineTags()), ins.pc));
    return next;
  }
  if (t.unaryOps.contains(ins)) {
    // NOT calls no metamethod, while other unary operators such as length can, so they keep their
    // pc as an effect.
    const expr::EffectList own = ins.is(bytecode::op::NOT) ? expr::EffectList{} : expr::EffectList{ins.pc};
    const expr::Operand ops[] = {expr::makeOperand(ins.b, ins.pc)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, own));
    MORDWYN_TRY(b.define(ins.a, expr::unaryExpr(t.unaryOps.lookup(ins), vals[0], own), ins.pc));
    return next;
  }
  if (ins.is(bytecode::op::NEWTABLE) || ins.is(bytecode::op::DUPTABLE)) {
    MORDWYN_TRY(newTable(fn, b, ins));
    return next;
  }
  if (ins.is(bytecode::op::SETLIST)) {
    MORDWYN_TRY(setlist(fn, b, ins));
    return next;
  }
  // closure and namecall return their own pc instead of next, so they decide where translation
  // resumes.
  if (t.closureOps.contains(ins)) return closure(fn, b, ins);
  if (t.namecallOps.contains(ins)) return namecall(fn, b, ins);
  if (ins.is(bytecode::op::GETVARARGS)) {
    MORDWYN_TRY(varargs(fn, b, ins));
    return next;
  }
  // The pc returned by closure has to lie past its captures, or the next one would end up here as
  // an error.
  if (ins.is(bytecode::op::CAPTURE)) return Error::decompile(format("Orphan CAPTURE instruction at word %d", ins.pc));
  if (t.callOps.contains(ins)) {
    MORDWYN_TRY(call(fn, b, "", -1, ins));
    return next;
  }
  return Error::decompile(format("Unsupported opcode %s at word %d", std::string(ins.name).c_str(), ins.pc));
}

}  // namespace mordwyn::decompiler::translate
