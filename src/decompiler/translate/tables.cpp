#include <algorithm>
#include <cstring>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/literal_text.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/function/emitter.h"
#include "decompiler/translate/assignment.h"
#include "decompiler/translate/tables.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler {

namespace {

// SETTABLEKS stores count towards a hash part only once there are more than
// this many of them after an unsized NEWTABLE.
constexpr int kFieldStoresForHashHint = 16;

bool stillSame(block& b, int reg, const TableBuilder* t) {
  const Value* v = b.pendingTable(reg);
  return v != nullptr && v->table() == t;
}

void appendEffects(EffectList& into, const EffectList& more) {
  for (int e : more) into.push_back(e);
}

// Folds a taken value into the owning table value after an entry was added.
void absorb(Value& table, const Value& v, int pc, int line) {
  appendEffects(table.Effects, v.Effects);
  table.Regs = table.Regs | v.Regs;
  table.LastPC = pc;
  table.stampLine(line);
  if (table.EndLine < v.EndLine) table.EndLine = v.EndLine;
}

// May a store on a later line than an empty NEWTABLE still enter it?
bool laterLineAllows(Function& fn, block& b, const Value& tv, int reg, const Instruction& ins) {
  const TableBuilder& t = *tv.table();
  if (t.template_ != 0 || !t.entries.empty() || !fn.hasLineInfo()) return true;
  const int open = b.validSourceLine(tv.Origin), here = b.validSourceLine(ins.PC);
  if (open > 0 && here > 0 && here > open) return isMultilineNewtableConstructor(fn, t, reg, tv.Origin, ins.PC);
  return true;
}

int valueLine(block& b, const Value& v, int h) {
  if (v.StartLine >= 1 && (h == 0 || v.StartLine < h)) return v.StartLine;
  if (v.Origin >= 0) {
    const int o = b.validSourceLine(v.Origin);
    if (o > 0 && (h == 0 || o < h)) return o;
  }
  return h;
}

std::string targetBase(const Value& t) { return t.wrap(kPrecName); }

// A DUPTABLE whose one later use makes it an element of another list or
// table, a stored value or key, or an argument of a function loaded before
// it: the line after it says nothing about its own layout.
bool isNestedTemplate(Function& fn, block& b, const Instruction& ins) {
  const facts& f = fn.fx();
  if (!f.defUse) return false;
  const std::optional<int> use = f.defUse->SingleUse({ins.PC, ins.A});
  if (!use || *use <= ins.PC) return false;
  const Instruction* user = f.instructions.get(*use);
  if (user == nullptr) return false;
  const OpcodeTables& t = opcodeTables();
  if (user->is(op::SETLIST)) return user->A != ins.A;
  if (t.tableStoreOps.contains(*user)) return user->B != ins.A;
  if (user->is(op::CALL) || user->is(op::CALLFB)) {
    if (user->A >= ins.A) return false;
    const Value* callee = b.pendingAt(user->A);
    return callee != nullptr && callee->Origin < ins.PC;
  }
  return false;
}

}  // namespace

tableKey tableKeyFromConstant(const Constant& c) {
  tableKey k;
  if (auto* s = std::get_if<StringConstant>(&c)) {
    k.kind = tableKeyKind::string;
    k.str = std::string(s->Value);
  } else if (auto* n = std::get_if<NumberConstant>(&c)) {
    k.kind = tableKeyKind::number;
    k.num = n->Value;
  } else if (auto* bo = std::get_if<BoolConstant>(&c)) {
    k.kind = tableKeyKind::boolean;
    k.b = bo->Value;
  } else if (auto* im = std::get_if<ImportConstant>(&c)) {
    k.kind = tableKeyKind::import;
    k.num = im->Path;
  } else if (std::holds_alternative<TableConstant>(c)) {
    k.kind = tableKeyKind::table;
  } else if (auto* cl = std::get_if<ClosureConstant>(&c)) {
    k.kind = tableKeyKind::closure;
    k.num = static_cast<double>(cl->Proto);
  } else if (std::holds_alternative<NilConstant>(c)) {
    k.kind = tableKeyKind::nil;
  } else {
    k.kind = tableKeyKind::vector;
  }
  return k;
}

Result<std::shared_ptr<TableBuilder>> tableTemplate(Function& fn, std::int64_t d) {
  const Proto& p = fn.proto();
  MORDWYN_ASSIGN_OR_RETURN(const Constant* c, fn.emitter().constant(d, p));
  const auto* tc = std::get_if<TableConstant>(c);
  if (tc == nullptr) return Error::decompile("DUPTABLE does not reference a table template");
  auto t = newTableBuilder();
  t->entries.reserve(tc->Entries.size());
  for (const TableConstantEntry& e : tc->Entries) {
    MORDWYN_ASSIGN_OR_RETURN(const Constant* key, fn.emitter().constant(e.Key, p));
    tableEntry entry;
    const auto* s = std::get_if<StringConstant>(key);
    if (s != nullptr && isIdentifier(s->Value)) {
      entry.label = std::string(s->Value);
    } else {
      MORDWYN_ASSIGN_OR_RETURN(std::string lit, fn.emitter().literal(e.Key, p));
      entry.label = "[" + lit + "]";
    }
    std::string text = "0";
    if (e.Value >= 0) {
      MORDWYN_ASSIGN_OR_RETURN(text, fn.emitter().literal(e.Value, p));
    }
    entry.value = literalValue(std::move(text));
    t->entries.push_back(std::move(entry));
    t->addKey(tableKeyFromConstant(*key));
  }
  t->template_ = static_cast<int>(t->entries.size());
  return t;
}

Status newTable(Function& fn, block& b, const Instruction& ins) {
  std::shared_ptr<TableBuilder> t;
  if (ins.is(op::DUPTABLE)) {
    MORDWYN_ASSIGN_OR_RETURN(t, tableTemplate(fn, ins.D));
  } else {
    t = newTableBuilder();
    t->emptyHint = ins.B == 0 && ins.Aux == 0;
  }
  Value v = newValue("{}", kPrecAtom);
  if (fn.hasLineInfo()) {
    t->hasLineInfo = true;
    t->exactMode = fn.exactMode();
    t->openLine = b.validSourceLine(ins.PC);
    v.stampLine(t->openLine);
    if (ins.is(op::DUPTABLE) && ins.NextPC >= 0 && !isNestedTemplate(fn, b, ins))
      t->nextLine = b.validSourceLine(ins.NextPC);
  }
  v.setTable(std::move(t));
  return b.define(ins.A, v, ins.PC);
}

bool isMultilineNewtableConstructor(Function& fn, const TableBuilder& t, int reg, int origin, int storePC) {
  if (t.emptyHint) return false;
  const facts& f = fn.fx();
  const Instruction* open = f.instructions.get(origin);
  if (open == nullptr || !open->is(op::NEWTABLE)) return true;
  bool hasLocals = false;
  for (const LocVar& lv : fn.proto().LocVars) {
    hasLocals = true;
    if (lv.Reg == reg && lv.StartPC == open->NextPC) return storePC < lv.StartPC;
  }
  if (hasLocals) return true;
  if (fn.emitter().isDefiniteO0() || open->B >= 5 || open->Aux != 0) return true;
  int fieldStores = 0;
  const OpcodeTables& ops = opcodeTables();
  for (auto walk = std::upper_bound(f.pcOrder.begin(), f.pcOrder.end(), origin); walk != f.pcOrder.end(); ++walk) {
    const int pc = *walk;
    const Instruction* ins = f.instructions.get(pc);
    if (ins == nullptr) break;
    if (ins->is(op::SETLIST) && ins->A == reg) return true;
    if ((ins->is(op::SETTABLE) || ins->is(op::SETTABLEN)) && ins->B == reg && ins->A != reg &&
        (!ins->is(op::SETTABLE) || ins->C != reg))
      return true;
    if ((ins->is(op::SETTABLEKS) || ins->is(op::SETUDATAKS)) && ins->B == reg && ins->A != reg) {
      if (++fieldStores > kFieldStoresForHashHint) return true;
      continue;
    }
    if ((f.defs.get(pc) | f.uses.get(pc)).has(reg)) {
      if (ins->is(op::RETURN) && !f.liveOut.get(pc).has(reg)) return true;
      break;
    }
    if (ops.forPrepOps.contains(*ins) || ins->is(op::FORNLOOP) || ins->is(op::FORGLOOP) || ins->is(op::RETURN) ||
        ins->is(op::CLOSEUPVALS))
      break;
  }
  return !fn.exactMode();
}

Status store(Function& fn, block& b, const Instruction& ins) {
  const Proto& p = fn.proto();
  const bool tableN = ins.is(op::SETTABLEN);
  const bool computed = ins.is(op::SETTABLE);
  std::string label, suffix;
  tableKey key;
  if (tableN) {
    label = suffix = format("[%d]", ins.C + 1);
    key.kind = tableKeyKind::number;
    key.num = ins.C + 1;
  } else if (!computed) {
    const bool udata = std::string_view(ins.Name).find("UDATA") != std::string_view::npos;
    const std::int64_t k = udata ? (ins.Aux & 0xFFFF) : ins.Aux;
    MORDWYN_ASSIGN_OR_RETURN(std::string_view bytes, fn.emitter().stringConstant(k, p));
    suffix = formatFieldSuffix(bytes);
    label = suffix.starts_with(".") ? suffix.substr(1) : suffix;
    key.kind = tableKeyKind::string;
    key.str = std::string(bytes);
  }
  const EffectList own{ins.PC};

  if (!computed) {
    Value* tv = b.pendingTable(ins.B);
    int index = -1;
    if (tv != nullptr && ins.A != ins.B && laterLineAllows(fn, b, *tv, ins.B, ins))
      index = tv->table()->slot(label, key);
    if (index >= 0) {
      const TableBuilder* before = tv->table();
      const EffectList prior = tv->Effects;
      regMask prot;
      prot.add(ins.B);
      const operand ops[] = {makeOperand(ins.A, ins.PC)};
      MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, {}, false, prior, prot));
      if (stillSame(b, ins.B, before)) {
        Value& t = *b.pendingTable(ins.B);
        TableBuilder& tb = t.tableForUpdate();
        const int line = tb.hasLineInfo ? valueLine(b, vals[0], b.validSourceLine(ins.PC)) : 0;
        const bool fresh = index == static_cast<int>(tb.entries.size());
        tb.putAt(index, tableEntry{label, vals[0], line});
        if (fresh) tb.addKey(key);
        absorb(t, vals[0], ins.PC, line);
        return Status{};
      }
      MORDWYN_ASSIGN_OR_RETURN(std::string tname, fn.readText(ins.B));
      EffectList effects = vals[0].Effects;
      effects.push_back(ins.PC);
      return b.statementAtBounds(assignment(tname + suffix, vals[0], false, fn.exactMode()), effects, 0, 0, false, 0, 0);
    }
    operand base = makeOperand(ins.B, ins.PC);
    base.prefix = true;
    const operand ops[] = {base, makeOperand(ins.A, ins.PC)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, own));
    EffectList effects = vals[0].Effects;
    appendEffects(effects, vals[1].Effects);
    effects.push_back(ins.PC);
    return b.statementAtBounds(assignment(targetBase(vals[0]) + suffix, vals[1], false, fn.exactMode()), effects, 0, 0, false, 0,
                               0);
  }

  Value* tv = b.pendingTable(ins.B);
  if (tv != nullptr && !tv->table()->closed && tv->table()->template_ == 0 && tv->table()->nextIndex == 1 &&
      ins.A != ins.B && ins.C != ins.B && laterLineAllows(fn, b, *tv, ins.B, ins)) {
    const TableBuilder* before = tv->table();
    const EffectList prior = tv->Effects;
    regMask prot;
    prot.add(ins.B);
    const operand ops[] = {makeOperand(ins.C, ins.PC), makeOperand(ins.A, ins.PC)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, {}, false, prior, prot));
    if (stillSame(b, ins.B, before) && !vals[0].Regs.has(ins.B) && !vals[1].Regs.has(ins.B)) {
      Value& t = *b.pendingTable(ins.B);
      TableBuilder& tb = t.tableForUpdate();
      int line = 0;
      if (tb.hasLineInfo) {
        for (int l : {b.validSourceLine(ins.PC), vals[0].StartLine, vals[1].StartLine,
                      vals[0].Origin >= 0 ? b.validSourceLine(vals[0].Origin) : 0,
                      vals[1].Origin >= 0 ? b.validSourceLine(vals[1].Origin) : 0})
          if (l > 0 && (line == 0 || l < line)) line = l;
      }
      tb.putAt(static_cast<int>(tb.entries.size()), tableEntry{"[" + vals[0].Text.str() + "]", vals[1], line});
      absorb(t, vals[0], ins.PC, line);
      absorb(t, vals[1], ins.PC, line);
      return Status{};
    }
    // A key or value that reads the table itself needs the table written out.
    if (stillSame(b, ins.B, before)) MORDWYN_TRY(b.flush(ins.B));
    MORDWYN_ASSIGN_OR_RETURN(std::string tname, fn.readText(ins.B));
    EffectList effects = vals[0].Effects;
    appendEffects(effects, vals[1].Effects);
    effects.push_back(ins.PC);
    return b.statementAtBounds(assignment(tname + "[" + vals[0].Text.str() + "]", vals[1], false, fn.exactMode()), effects, 0, 0,
                               false, 0, 0);
  }
  operand base = makeOperand(ins.B, ins.PC);
  base.prefix = true;
  const operand ops[] = {base, makeOperand(ins.C, ins.PC), makeOperand(ins.A, ins.PC)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, own));
  EffectList effects = vals[0].Effects;
  appendEffects(effects, vals[1].Effects);
  appendEffects(effects, vals[2].Effects);
  effects.push_back(ins.PC);
  return b.statementAtBounds(assignment(targetBase(vals[0]) + "[" + vals[1].Text.str() + "]", vals[2], false, fn.exactMode()),
                             effects, 0, 0, false, 0, 0);
}

Status setlist(Function& fn, block& b, const Instruction& ins) {
  std::vector<operand> ops;
  if (ins.C != 0) {
    for (int r = ins.B; r <= ins.B + ins.C - 2; ++r) ops.push_back(makeOperand(r, ins.PC));
  } else {
    const int s = b.variableStart();
    if (s < 0 || s < ins.B)
      return Error::unstructured(format("SETLIST has no open result list at word %d", ins.PC));
    for (int r = ins.B; r < s; ++r) ops.push_back(makeOperand(r, ins.PC));
    operand m = makeOperand(s, ins.PC);
    m.multi = true;
    ops.push_back(m);
  }
  const long long aux = static_cast<std::uint32_t>(ins.Aux);
  std::vector<Value> vals;
  bool taken = false;
  Value* tv = b.pendingTable(ins.A);
  if (tv != nullptr && !tv->table()->closed && tv->table()->nextIndex == aux) {
    const TableBuilder* before = tv->table();
    const EffectList prior = tv->Effects;
    regMask prot;
    prot.add(ins.A);
    MORDWYN_ASSIGN_OR_RETURN(vals, b.take(ops, {}, false, prior, prot));
    taken = true;
    if (stillSame(b, ins.A, before)) {
      Value& t = *b.pendingTable(ins.A);
      TableBuilder& tb = t.tableForUpdate();
      for (const Value& v : vals) {
        int line = 0;
        if (tb.hasLineInfo) {
          line = v.StartLine >= 1 ? v.StartLine : (v.Origin >= 0 ? b.validSourceLine(v.Origin) : 0);
          if (line == 0) line = b.validSourceLine(ins.PC);
        }
        tb.putAt(static_cast<int>(tb.entries.size()), tableEntry{std::nullopt, v, line});
        ++tb.nextIndex;
        absorb(t, v, ins.PC, line);
      }
      tb.closed = ins.C == 0;
      return Status{};
    }
  }
  if (!taken) {
    if (b.hasPending(ins.A)) MORDWYN_TRY(b.flush(ins.A));
    MORDWYN_ASSIGN_OR_RETURN(vals, b.take(ops, EffectList{ins.PC}));
  }
  MORDWYN_ASSIGN_OR_RETURN(std::string target, fn.readText(ins.A));
  EffectList effects;
  for (const Value& v : vals) appendEffects(effects, v.Effects);
  effects.push_back(ins.PC);
  if (ins.C != 0) {
    for (std::size_t j = 0; j < vals.size(); ++j) {
      // Built by concatenation: a value's text may carry marker lines,
      // whose NUL bytes would end a printf-style argument.
      const std::string text = target + "[" + std::to_string(aux + static_cast<long long>(j)) + "] = " + vals[j].Text;
      MORDWYN_TRY(b.statementAtBounds(text, j == 0 ? effects : EffectList{}, 0, 0, false, 0, 0));
    }
    return Status{};
  }
  const std::string list = fn.helper("list");
  MORDWYN_TRY(
      b.statementAtBounds(list + " = table.pack(" + arguments(vals, true) + ")", effects, 0, 0, false, 0, 0));
  b.emit(format("table.move(%s, 1, %s.n, %lld, %s)", list.c_str(), list.c_str(), aux, target.c_str()));
  return Status{};
}

}  // namespace mordwyn::decompiler
