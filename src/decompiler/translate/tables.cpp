/*
 * Gathers the stores that follow a table's creation into its constructor text, and writes them as
 * assignments where that is not possible. newTable() leaves a pending value with a builder in the
 * register; store() and setlist() add entries while it is pending and the key, index and source
 * line fit. Taking an operand can write the table out, so the builder's address is noted before
 * b.take() and compared afterwards. If it differs, the values already taken go into statements on
 * the table's name. Each added entry hands its effects and register reads to the table value.
 */
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <variant>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/literal_text.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/function/emitter.h"
#include "decompiler/translate/assignment.h"
#include "decompiler/translate/tables.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler::translate {

namespace {

// SETTABLEKS stores count towards a hash part only once there are more than
// this many of them after an unsized NEWTABLE.
constexpr int kFieldStoresForHashHint = 16;

// Compares addresses without reading through `t`, which may be gone by now. False also covers a
// register that no longer holds a pending table.
bool stillSame(expr::Block& b, int reg, const expr::TableBuilder* t) {
  const expr::Value* v = b.pendingTable(reg);
  return v != nullptr && v->table() == t;
}

void appendEffects(expr::EffectList& into, const expr::EffectList& more) {
  for (int e : more) into.push_back(e);
}

// Folds a taken value into the owning table value after an entry was added.
void absorb(expr::Value& table, const expr::Value& v, int pc, int line) {
  // The entry is now evaluated as part of the constructor, so the table has to carry its effects
  // and reads; otherwise a later write to one of those registers would not be seen to concern it.
  // The end line only grows.
  appendEffects(table.effects, v.effects);
  table.regs = table.regs | v.regs;
  table.lastPC = pc;
  table.stampLine(line);
  if (table.endLine < v.endLine) table.endLine = v.endLine;
}

// May a store on a later line than an empty NEWTABLE still enter it?
bool laterLineAllows(function::Function& fn, expr::Block& b, const expr::Value& tv, int reg, const bytecode::Instruction& ins) {
  // The question arises just for the first entry of a table without template entries. Once one
  // entry is in, or without line information, the layout is no obstacle.
  const expr::TableBuilder& t = *tv.table();
  if (t.template_ != 0 || !t.entries.empty() || !fn.hasLineInfo()) return true;
  const int open = b.validSourceLine(tv.origin), here = b.validSourceLine(ins.pc);
  if (open > 0 && here > 0 && here > open) return isMultilineNewtableConstructor(fn, t, reg, tv.origin, ins.pc);
  return true;
}

int valueLine(expr::Block& b, const expr::Value& v, int h) {
  // `h` is the line to beat, 0 for none. With h = 12, a start line of 10 gives 10; a start line of
  // 14 with an origin on 11 gives 11; with neither earlier, 12 stands.
  if (v.startLine >= 1 && (h == 0 || v.startLine < h)) return v.startLine;
  if (v.origin >= 0) {
    const int o = b.validSourceLine(v.origin);
    if (o > 0 && (h == 0 || o < h)) return o;
  }
  return h;
}

// Parentheses are added when the base binds too loosely to be followed by a field or index.
std::string targetBase(const expr::Value& t) { return t.wrap(expr::kPrecName); }

// The key text of a constructor entry: in exact mode a function without a
// debug name is stored under a bracketed key, since a name key would give
// it that name (bytecode without line information keeps no names either).
std::string entryLabel(function::Function& fn, const std::string& label, const expr::TableKey& key,
                       const expr::Value& value) {
  if (!fn.exactMode() || !value.closure || !value.debugName().empty() || label.starts_with("[") ||
      key.kind != expr::TableKeyKind::string || !fn.hasLineInfo())
    return label;
  return "[" + bytecode::quoteBytes(key.str) + "]";
}

// Puts a keyed value into slot `index` of the pending constructor in the
// store's table register.
void enterKeyed(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins, int index,
                const std::string& label, const expr::TableKey& key, const expr::Value& value) {
  // The callers have just checked that the table is still pending, so the pointer is not null.
  expr::Value& t = *b.pendingTable(ins.b);
  expr::TableBuilder& tb = t.tableForUpdate();
  const int line = tb.hasLineInfo ? valueLine(b, value, b.validSourceLine(ins.pc)) : 0;
  // Has to be worked out before putAt(), which may grow the list. An index equal to the size
  // appends and records a new key; a smaller one replaces an entry, such as a template's, whose
  // key is already known.
  const bool fresh = index == static_cast<int>(tb.entries.size());
  tb.putAt(index, expr::TableEntry{entryLabel(fn, label, key, value), value, line});
  if (fresh) tb.addKey(key);
  absorb(t, value, ins.pc, line);
}

// The string a pending key register holds straight from its LOADK, as the
// -O0 compiler stores each field of a constructor (key loaded, SETTABLE).
std::optional<std::string_view> pendingStringKey(function::Function& fn, expr::Block& b, int reg) {
  // Just a pure value that a LOADK put into this very register counts. Nothing is taken here, so
  // on failure the key stays pending for the general path.
  const expr::Value* v = b.pendingAt(reg);
  if (v == nullptr || !v->pure() || v->origin < 0) return std::nullopt;
  const bytecode::Instruction* load = fn.flowFacts().instructions.get(v->origin);
  if (load == nullptr || !load->is(bytecode::op::LOADK) || load->a != reg) return std::nullopt;
  const bytecode::Proto& p = fn.proto();
  const Result<const bytecode::Constant*> c = fn.emitter().constant(load->d, p);
  if (!c.ok() || !std::holds_alternative<bytecode::StringConstant>(**c)) return std::nullopt;
  const Result<std::string_view> bytes = fn.emitter().stringConstant(load->d, p);
  if (!bytes.ok()) return std::nullopt;
  return *bytes;
}

// Exact mode: a SETTABLE whose key is a string constant fills the open
// constructor as the field store it stands for, so that a -O0 constructor
// keeps its entries on their lines (and its functions the names their
// fields give them). False when the store does not enter the constructor.
Result<bool> constantKeyEntry(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  expr::Value* tv = b.pendingTable(ins.b);
  // Key, value and table need three different registers, since each is taken or updated on its
  // own.
  if (tv == nullptr || ins.a == ins.b || ins.c == ins.b || ins.a == ins.c) return false;
  const std::optional<std::string_view> bytes = pendingStringKey(fn, b, ins.c);
  if (!bytes || !laterLineAllows(fn, b, *tv, ins.b, ins)) return false;
  // A suffix `.name` gives the label `name`; a bracketed suffix serves as the label unchanged.
  const std::string suffix = bytecode::formatFieldSuffix(*bytes);
  const std::string label = suffix.starts_with(".") ? suffix.substr(1) : suffix;
  expr::TableKey key;
  key.kind = expr::TableKeyKind::string;
  key.str = std::string(*bytes);
  const int index = tv->table()->slot(label, key);
  if (index < 0) return false;
  const expr::TableBuilder* before = tv->table();
  const expr::EffectList prior = tv->effects;
  flow::RegMask prot;
  prot.add(ins.b);
  const expr::Operand ops[] = {expr::makeOperand(ins.c, ins.pc), expr::makeOperand(ins.a, ins.pc)};
  // From here on the key and value are out of the block, so the function must finish the store
  // itself. The refusals above come before this line, while store() can still take both.
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, {}, false, prior, prot));
  // A value that reads the table cannot stand inside its constructor, because the table has no
  // name until the constructor is done.
  if (stillSame(b, ins.b, before) && !vals[1].regs.has(ins.b)) {
    enterKeyed(fn, b, ins, index, label, key, vals[1]);
    return true;
  }
  // A value that reads the table itself needs the table written out.
  if (stillSame(b, ins.b, before)) MORDWYN_TRY(b.flush(ins.b));
  MORDWYN_ASSIGN_OR_RETURN(expr::SharedText tname, fn.readShared(ins.b));
  expr::EffectList effects = vals[1].effects;
  effects.push_back(ins.pc);
  MORDWYN_TRY(b.statementAtBounds(assignment(tname + suffix, vals[1], false, true, fn.exactLineTags(), b.validSourceLine(ins.pc)), effects, 0, 0, false, 0, 0));
  return true;
}

// A DUPTABLE whose one later use makes it an element of another list or
// table, a stored value or key, or an argument of a function loaded before
// it: the line after it says nothing about its own layout.
bool isNestedTemplate(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  const flow::Facts& f = fn.flowFacts();
  if (!f.defUse) return false;
  const std::optional<int> use = f.defUse->singleUse({ins.pc, ins.a});
  // A use at or before the creation is reached by a jump back and says nothing about nesting.
  if (!use || *use <= ins.pc) return false;
  const bytecode::Instruction* user = f.instructions.get(*use);
  if (user == nullptr) return false;
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  // Register A of a SETLIST is the table being filled; being that one is not being an element. The
  // same goes for register B of a store below.
  if (user->is(bytecode::op::SETLIST)) return user->a != ins.a;
  if (t.tableStoreOps.contains(*user)) return user->b != ins.a;
  if (user->is(bytecode::op::CALL) || user->is(bytecode::op::CALLFB)) {
    // The callee has to sit in a lower register and come from an earlier instruction: a function
    // loaded at word 10 makes a table created at 12 its argument.
    if (user->a >= ins.a) return false;
    const expr::Value* callee = b.pendingAt(user->a);
    return callee != nullptr && callee->origin < ins.pc;
  }
  return false;
}

}  // namespace

// Numbers, import paths and closure prototypes share the numeric field and are told apart by kind.
// Table, nil and vector keys carry their kind alone, and vector is also what remains when no other
// case fits.
expr::TableKey tableKeyFromConstant(const bytecode::Constant& c) {
  expr::TableKey k;
  if (auto* s = std::get_if<bytecode::StringConstant>(&c)) {
    k.kind = expr::TableKeyKind::string;
    k.str = std::string(s->value);
  } else if (auto* n = std::get_if<bytecode::NumberConstant>(&c)) {
    k.kind = expr::TableKeyKind::number;
    k.num = n->value;
  } else if (auto* bo = std::get_if<bytecode::BoolConstant>(&c)) {
    k.kind = expr::TableKeyKind::boolean;
    k.b = bo->value;
  } else if (auto* im = std::get_if<bytecode::ImportConstant>(&c)) {
    k.kind = expr::TableKeyKind::import;
    k.num = im->path;
  } else if (std::holds_alternative<bytecode::TableConstant>(c)) {
    k.kind = expr::TableKeyKind::table;
  } else if (auto* cl = std::get_if<bytecode::ClosureConstant>(&c)) {
    k.kind = expr::TableKeyKind::closure;
    k.num = static_cast<double>(cl->proto);
  } else if (std::holds_alternative<bytecode::NilConstant>(c)) {
    k.kind = expr::TableKeyKind::nil;
  } else {
    k.kind = expr::TableKeyKind::vector;
  }
  return k;
}

// Builds the entries a DUPTABLE starts with, in the template's order. Keys that are identifiers
// are written bare, others as a bracketed literal. Each key is recorded as well, so that a later
// store finds its slot and replaces the value instead of adding a second entry.
Result<std::shared_ptr<expr::TableBuilder>> tableTemplate(function::Function& fn, std::int64_t d) {
  const bytecode::Proto& p = fn.proto();
  MORDWYN_ASSIGN_OR_RETURN(const bytecode::Constant* c, fn.emitter().constant(d, p));
  const auto* tc = std::get_if<bytecode::TableConstant>(c);
  if (tc == nullptr) return Error::decompile("DUPTABLE does not reference a table template");
  auto t = expr::newTableBuilder();
  t->entries.reserve(tc->entries.size());
  for (const bytecode::TableConstantEntry& e : tc->entries) {
    MORDWYN_ASSIGN_OR_RETURN(const bytecode::Constant* key, fn.emitter().constant(e.key, p));
    expr::TableEntry entry;
    const auto* s = std::get_if<bytecode::StringConstant>(key);
    if (s != nullptr && bytecode::isIdentifier(s->value)) {
      entry.label = std::string(s->value);
    } else {
      MORDWYN_ASSIGN_OR_RETURN(std::string lit, fn.emitter().literal(e.key, p));
      entry.label = "[" + lit + "]";
    }
    // A negative index means that the template gives no value for the key; the entry reads 0
    // unless a store replaces it.
    std::string text = "0";
    if (e.value >= 0) {
      MORDWYN_ASSIGN_OR_RETURN(text, fn.emitter().literal(e.value, p));
    }
    entry.value = expr::literalValue(std::move(text));
    t->entries.push_back(std::move(entry));
    t->addKey(tableKeyFromConstant(*key));
  }
  // The count doubles as a flag: non-zero marks a template to laterLineAllows() and to the
  // computed-key path of store(). An empty template counts as an ordinary table.
  t->template_ = static_cast<int>(t->entries.size());
  return t;
}

Status newTable(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  std::shared_ptr<expr::TableBuilder> t;
  if (ins.is(bytecode::op::DUPTABLE)) {
    MORDWYN_ASSIGN_OR_RETURN(t, tableTemplate(fn, ins.d));
  } else {
    t = expr::newTableBuilder();
    // Both size operands at zero mean that the table was created without any size;
    // isMultilineNewtableConstructor() takes that as a sign that later lines do not belong to it.
    t->emptyHint = ins.b == 0 && ins.aux == 0;
  }
  expr::Value v = expr::newValue("{}", expr::kPrecAtom);
  if (fn.hasLineInfo()) {
    t->hasLineInfo = true;
    t->tags = fn.exactLineTags();
    t->openLine = b.validSourceLine(ins.pc);
    v.stampLine(t->openLine);
    // The line of the next instruction helps to lay out a template's entries, except where the
    // table is nested and that instruction belongs to something around it.
    if (ins.is(bytecode::op::DUPTABLE) && ins.nextPC >= 0 && !isNestedTemplate(fn, b, ins))
      t->nextLine = b.validSourceLine(ins.nextPC);
  }
  v.setTable(std::move(t));
  return b.define(ins.a, std::move(v), ins.pc);
}

// Decides from indirect signs, the strongest first: size operands, debug locals, then the
// instructions that follow. An origin that is not a NEWTABLE is accepted.
bool isMultilineNewtableConstructor(function::Function& fn, const expr::TableBuilder& t, int reg, int origin, int storePC) {
  if (t.emptyHint) return false;
  const flow::Facts& f = fn.flowFacts();
  const bytecode::Instruction* open = f.instructions.get(origin);
  if (open == nullptr || !open->is(bytecode::op::NEWTABLE)) return true;
  bool hasLocals = false;
  for (const bytecode::LocVar& lv : fn.proto().locVars) {
    hasLocals = true;
    // A local that starts right after the NEWTABLE was declared with the empty table. With the
    // next word at 12 and the local starting there, a store at 14 comes after the declaration and
    // stays out. If debug locals exist but none matches, the stores may enter.
    if (lv.reg == reg && lv.startPC == open->nextPC) return storePC < lv.startPC;
  }
  if (hasLocals) return true;
  if (fn.emitter().isDefiniteO0() || open->b >= 5 || open->aux != 0) return true;
  int fieldStores = 0;
  const bytecode::OpcodeTables& ops = bytecode::opcodeTables();
  // Walks forward from the first instruction after the NEWTABLE; the binary search relies on
  // pcOrder being sorted. A list or index store into the table answers yes, and so does the 17th
  // field store. Field stores up to the 16th are counted and passed over.
  for (auto walk = std::upper_bound(f.pcOrder.begin(), f.pcOrder.end(), origin); walk != f.pcOrder.end(); ++walk) {
    const int pc = *walk;
    const bytecode::Instruction* ins = f.instructions.get(pc);
    if (ins == nullptr) break;
    if (ins->is(bytecode::op::SETLIST) && ins->a == reg) return true;
    if ((ins->is(bytecode::op::SETTABLE) || ins->is(bytecode::op::SETTABLEN)) && ins->b == reg && ins->a != reg &&
        (!ins->is(bytecode::op::SETTABLE) || ins->c != reg))
      return true;
    if ((ins->is(bytecode::op::SETTABLEKS) || ins->is(bytecode::op::SETUDATAKS)) && ins->b == reg && ins->a != reg) {
      if (++fieldStores > kFieldStoresForHashHint) return true;
      continue;
    }
    // Any other read or write of the register ends the search. If it is a RETURN after which the
    // register is dead, the table was built just to be returned, and the answer is yes.
    if ((f.defs.get(pc) | f.uses.get(pc)).has(reg)) {
      if (ins->is(bytecode::op::RETURN) && !f.liveOut.get(pc).has(reg)) return true;
      break;
    }
    if (ops.forPrepOps.contains(*ins) || ins->is(bytecode::op::FORNLOOP) || ins->is(bytecode::op::FORGLOOP) || ins->is(bytecode::op::RETURN) ||
        ins->is(bytecode::op::CLOSEUPVALS))
      break;
  }
  // The signs did not settle it: exact mode keeps the store as a statement of its own, the other
  // modes let it in.
  return !fn.exactMode();
}

// Handles constant indexes, constant string keys and computed keys. The first two know their label
// ahead and can fill a slot; a computed key has to be taken as an operand together with the value.
Status store(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  const bytecode::Proto& p = fn.proto();
  const bool tableN = ins.is(bytecode::op::SETTABLEN);
  const bool computed = ins.is(bytecode::op::SETTABLE);
  std::string label, suffix;
  expr::TableKey key;
  if (tableN) {
    // The operand counts from zero, so C = 0 writes `[1]`.
    label = suffix = format("[%d]", ins.c + 1);
    key.kind = expr::TableKeyKind::number;
    key.num = ins.c + 1;
  } else if (!computed) {
    const bool udata = std::string_view(ins.name).find("UDATA") != std::string_view::npos;
    // The user-data form keeps the constant's index in the low 16 bits of AUX, so the rest is
    // masked off.
    const std::int64_t k = udata ? (ins.aux & 0xFFFF) : ins.aux;
    MORDWYN_ASSIGN_OR_RETURN(std::string_view bytes, fn.emitter().stringConstant(k, p));
    suffix = bytecode::formatFieldSuffix(bytes);
    label = suffix.starts_with(".") ? suffix.substr(1) : suffix;
    key.kind = expr::TableKeyKind::string;
    key.str = std::string(bytes);
  }
  const expr::EffectList own{ins.pc};

  if (!computed) {
    expr::Value* tv = b.pendingTable(ins.b);
    int index = -1;
    // A table stored into itself, as in `t.me = t`, cannot be written inside its own constructor.
    if (tv != nullptr && ins.a != ins.b && laterLineAllows(fn, b, *tv, ins.b, ins))
      index = tv->table()->slot(label, key);
    if (index >= 0) {
      const expr::TableBuilder* before = tv->table();
      expr::EffectList prior = tv->effects;
      flow::RegMask prot;
      prot.add(ins.b);
      const expr::Operand ops[] = {expr::makeOperand(ins.a, ins.pc)};
      // The table's register is protected and its gathered effects are passed along, so that the
      // value is weighed against what the constructor already does. If the table had to be written
      // out all the same, the check below sees it.
      MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, {}, false, prior, prot));
      // The copy's share of the list goes before the table's list grows.
      prior.clear();
      if (stillSame(b, ins.b, before)) {
        enterKeyed(fn, b, ins, index, label, key, vals[0]);
        return Status{};
      }
      // The value is already taken, so it goes into a statement here. The name is read after the
      // take, when the table has left the pending state.
      MORDWYN_ASSIGN_OR_RETURN(expr::SharedText tname, fn.readShared(ins.b));
      expr::EffectList effects = vals[0].effects;
      effects.push_back(ins.pc);
      return b.statementAtBounds(assignment(tname + suffix, vals[0], false, fn.exactMode(), fn.exactLineTags(), b.validSourceLine(ins.pc)), effects, 0, 0, false, 0, 0);
    }
    expr::Operand base = expr::makeOperand(ins.b, ins.pc);
    base.prefix = true;
    const expr::Operand ops[] = {base, expr::makeOperand(ins.a, ins.pc)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, own));
    expr::EffectList effects = vals[0].effects;
    appendEffects(effects, vals[1].effects);
    effects.push_back(ins.pc);
    return b.statementAtBounds(assignment(targetBase(vals[0]) + suffix, vals[1], false, fn.exactMode(), fn.exactLineTags(), b.validSourceLine(ins.pc)), effects, 0, 0, false, 0,
                               0);
  }

  if (fn.exactMode()) {
    // A string key loaded into a register is tried as a field first; if that is refused, nothing
    // has been taken and the general path goes on.
    MORDWYN_ASSIGN_OR_RETURN(const bool entered, constantKeyEntry(fn, b, ins));
    if (entered) return Status{};
  }
  expr::Value* tv = b.pendingTable(ins.b);
  // A computed key joins while there are no list items and no template entries, since its value is
  // unknown and might equal one of their keys: with k = 1, `{10, [k] = 20}` need not give the same
  // table as a store made afterwards.
  if (tv != nullptr && !tv->table()->closed && tv->table()->template_ == 0 && tv->table()->nextIndex == 1 &&
      ins.a != ins.b && ins.c != ins.b && laterLineAllows(fn, b, *tv, ins.b, ins)) {
    const expr::TableBuilder* before = tv->table();
    expr::EffectList prior = tv->effects;
    flow::RegMask prot;
    prot.add(ins.b);
    const expr::Operand ops[] = {expr::makeOperand(ins.c, ins.pc), expr::makeOperand(ins.a, ins.pc)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, {}, false, prior, prot));
    // The copy's share of the list goes before the table's list grows.
    prior.clear();
    if (stillSame(b, ins.b, before) && !vals[0].regs.has(ins.b) && !vals[1].regs.has(ins.b)) {
      expr::Value& t = *b.pendingTable(ins.b);
      expr::TableBuilder& tb = t.tableForUpdate();
      int line = 0;
      if (tb.hasLineInfo) {
        // The entry is placed on the earliest known line of the store, its key and its value: 14,
        // 12 and 13 give 12, and zeros are skipped.
        for (int l : {b.validSourceLine(ins.pc), vals[0].startLine, vals[1].startLine,
                      vals[0].origin >= 0 ? b.validSourceLine(vals[0].origin) : 0,
                      vals[1].origin >= 0 ? b.validSourceLine(vals[1].origin) : 0})
          if (l > 0 && (line == 0 || l < line)) line = l;
      }
      // Always appended, and no key is recorded, because the key's value is not known at this
      // point.
      tb.putAt(static_cast<int>(tb.entries.size()), expr::TableEntry{"[" + vals[0].text.str() + "]", vals[1], line});
      // The key is folded in before the value, so the effects keep the order in which the operands
      // were taken.
      absorb(t, vals[0], ins.pc, line);
      absorb(t, vals[1], ins.pc, line);
      return Status{};
    }
    // A key or value that reads the table itself needs the table written out.
    if (stillSame(b, ins.b, before)) MORDWYN_TRY(b.flush(ins.b));
    MORDWYN_ASSIGN_OR_RETURN(expr::SharedText tname, fn.readShared(ins.b));
    expr::EffectList effects = vals[0].effects;
    appendEffects(effects, vals[1].effects);
    effects.push_back(ins.pc);
    return b.statementAtBounds(assignment(tname + "[" + vals[0].text.str() + "]", vals[1], false, fn.exactMode(),
                                                fn.exactLineTags(), b.validSourceLine(ins.pc)), effects, 0, 0,
                               false, 0, 0);
  }
  expr::Operand base = expr::makeOperand(ins.b, ins.pc);
  base.prefix = true;
  // Table, key and value are taken together in this order, and their effects are joined in the
  // same order with the store's own word last.
  const expr::Operand ops[] = {base, expr::makeOperand(ins.c, ins.pc), expr::makeOperand(ins.a, ins.pc)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, own));
  expr::EffectList effects = vals[0].effects;
  appendEffects(effects, vals[1].effects);
  appendEffects(effects, vals[2].effects);
  effects.push_back(ins.pc);
  return b.statementAtBounds(assignment(targetBase(vals[0]) + "[" + vals[1].text.str() + "]", vals[2], false, fn.exactMode(),
                                        fn.exactLineTags(), b.validSourceLine(ins.pc)),
                             effects, 0, 0, false, 0, 0);
}

// C is the number of values plus one and AUX the index of the first: B = 4 and C = 3 store
// registers 4 and 5. With C = 0 the values run from B to the open list, which goes last as a multi
// operand.
Status setlist(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  std::vector<expr::Operand> ops;
  if (ins.c != 0) {
    for (int r = ins.b; r <= ins.b + ins.c - 2; ++r) ops.push_back(expr::makeOperand(r, ins.pc));
  } else {
    const int s = b.variableStart();
    if (s < 0 || s < ins.b)
      return Error::unstructured(format("SETLIST has no open result list at word %d", ins.pc));
    for (int r = ins.b; r < s; ++r) ops.push_back(expr::makeOperand(r, ins.pc));
    expr::Operand m = expr::makeOperand(s, ins.pc);
    m.multi = true;
    ops.push_back(m);
  }
  // Read as unsigned, so that a large index does not turn negative.
  const long long aux = static_cast<std::uint32_t>(ins.aux);
  std::vector<expr::Value> vals;
  bool taken = false;
  expr::Value* tv = b.pendingTable(ins.a);
  // List items have no written index, so they can join just where the constructor's count stands.
  // After a first batch of 16 from index 1 the next index is 17, and the second SETLIST must start
  // there.
  if (tv != nullptr && !tv->table()->closed && tv->table()->nextIndex == aux) {
    const expr::TableBuilder* before = tv->table();
    expr::EffectList prior = tv->effects;
    flow::RegMask prot;
    prot.add(ins.a);
    MORDWYN_ASSIGN_OR_RETURN(vals, b.take(ops, {}, false, prior, prot));
    // The copy's share of the list goes before the table's list grows.
    prior.clear();
    // The operands are used up even if the table was written out meanwhile; the flag keeps the
    // path below from taking them a second time.
    taken = true;
    if (stillSame(b, ins.a, before)) {
      expr::Value& t = *b.pendingTable(ins.a);
      expr::TableBuilder& tb = t.tableForUpdate();
      for (const expr::Value& v : vals) {
        int line = 0;
        if (tb.hasLineInfo) {
          line = v.startLine >= 1 ? v.startLine : (v.origin >= 0 ? b.validSourceLine(v.origin) : 0);
          if (line == 0) line = b.validSourceLine(ins.pc);
        }
        tb.putAt(static_cast<int>(tb.entries.size()), expr::TableEntry{std::nullopt, v, line});
        ++tb.nextIndex;
        absorb(t, v, ins.pc, line);
      }
      // An open list expands in last place alone. Another list item after it would cut it to one
      // value, so the table is closed.
      tb.closed = ins.c == 0;
      return Status{};
    }
  }
  if (!taken) {
    // The table is written out before the values are taken, so its own statement comes first and
    // the assignments below have a name to refer to.
    if (b.hasPending(ins.a)) MORDWYN_TRY(b.flush(ins.a));
    MORDWYN_ASSIGN_OR_RETURN(vals, b.take(ops, expr::EffectList{ins.pc}));
  }
  MORDWYN_ASSIGN_OR_RETURN(expr::SharedText target, fn.readShared(ins.a));
  expr::EffectList effects;
  for (const expr::Value& v : vals) appendEffects(effects, v.effects);
  effects.push_back(ins.pc);
  if (ins.c != 0) {
    // One assignment for each value: AUX = 17 with two values writes indexes 17 and 18. The first
    // statement carries the effects of the whole list and the others none, so that no effect is
    // counted twice.
    for (std::size_t j = 0; j < vals.size(); ++j) {
      // Built by concatenation: a value's text may carry marker lines,
      // whose NUL bytes would end a printf-style argument.
      std::string text = target + "[" + std::to_string(aux + static_cast<long long>(j)) + "] = " + vals[j].text;
      MORDWYN_TRY(b.statementAtBounds(std::move(text), j == 0 ? effects : expr::EffectList{}, 0, 0, false, 0, 0));
    }
    return Status{};
  }
  // The number of values is known at run time alone. table.pack keeps it in `n`, nils included,
  // and table.move then copies items 1 to n into the table from index AUX on.
  const std::string list = fn.helper("list");
  MORDWYN_TRY(
      b.statementAtBounds(list + " = table.pack(" + arguments(vals, true) + ")", effects, 0, 0, false, 0, 0));
  b.emit(format("table.move(%s, 1, %s.n, %lld, %s)", list.c_str(), list.c_str(), aux, target.str().c_str()));
  return Status{};
}

}  // namespace mordwyn::decompiler::translate
