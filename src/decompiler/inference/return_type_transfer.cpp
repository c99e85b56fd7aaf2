/*
 * Applies the effect of one bytecode instruction to a register-type state, in place.
 * applyReturnTypeTransfer wraps its arguments in a short-lived Transfer, then a switch and the
 * opcode tables pick one rule, with a fallback for the rest. Rules read operands as types or
 * records and store results through writeId, which also drops the target's old records, so a rule
 * must read before it writes and add a record only afterwards. Records left by the import, move
 * and namecall rules tell a later call what it is calling. Types and texts pass between rules as
 * ids from the context's interners.
 */
#include "decompiler/inference/return_type_transfer.h"

#include <string>
#include <variant>
#include <vector>

#include "decompiler/bytecode/import_path.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler::inference {
namespace {


// The state being moved across one instruction, with the rules' vocabulary.
class Transfer {
 public:
  // The frame size is read once from state.types, so that vector must already have one entry per
  // register. The object only holds references and must not outlive the arguments.
  Transfer(const bytecode::Instruction& ins, ReturnTypeState& state, const ReturnTypeContext& ctx)
      : ins_(ins), state_(state), ctx_(ctx), frame_(static_cast<int>(state.types.size())) {}

  bool inFrame(long long r) const { return r >= 0 && r < frame_; }

  // A register outside the frame reads as any. The reference points into the interner's vector,
  // which can move its elements when it grows, so do not hold it across a write.
  const types::InferredType& typeOf(long long r) const {
    return ctx_.types.at(inFrame(r) ? state_.types[static_cast<std::size_t>(r)] : TypeInterner::anyId);
  }
  // An optional type fails this test: a register that may be nil does not prove the result of
  // arithmetic or concatenation.
  bool isPlain(long long r, types::TypeKind kind) const {
    const types::InferredType& t = typeOf(r);
    return t.kind == kind && !t.optional;
  }

  // A write replaces the register's type (by the declared local type at this
  // position, when there is one) and forgets where its old value came from.
  void write(long long r, const types::InferredType& type) { writeId(r, ctx_.types.intern(type)); }
  // A write outside the frame is dropped. Erasing a record never removes its table, so a table
  // that becomes empty here stays present, which the call rule tells apart from an absent one.
  void writeId(long long r, TypeId type) {
    if (!inFrame(r)) return;
    const int reg = static_cast<int>(r);
    if (auto declared = ctx_.declared.find(ins_.pc, reg)) type = *declared;
    state_.types[static_cast<std::size_t>(reg)] = type;
    for (auto* table : {&state_.importPaths, &state_.methodNames, &state_.strings})
      if (table->has_value()) (*table)->erase(reg);
  }
  // This goes through writeId too, so a declared type at this position still wins and the register
  // need not end up as any.
  void writeAny(long long r) { writeId(r, TypeInterner::anyId); }

  // The text of r's record in the table, or null.
  const std::string* recordOf(const std::optional<RegisterRecords>& table, long long r) const {
    // The pointer stays usable while further texts are interned, because the interner keeps them
    // in a deque that does not move its elements.
    if (!table.has_value() || !inFrame(r)) return nullptr;
    const TextId id = table->find(static_cast<int>(r));
    return id == 0 ? nullptr : &ctx_.texts.at(id);
  }
  // Call this after the write of the same register, since the write would erase the new record.
  // The table is created only once there is a nonzero id to store, so a text the interner turns
  // down does not make an absent table present.
  void addRecord(std::optional<RegisterRecords>& table, long long r, std::string_view text) {
    if (!inFrame(r)) return;
    const TextId id = ctx_.texts.intern(text);
    if (id == 0) return;
    if (!table.has_value()) table.emplace();
    table->set(static_cast<int>(r), id);
  }

  const bytecode::Instruction& ins_;
  ReturnTypeState& state_;
  const ReturnTypeContext& ctx_;
  const int frame_;
};

bool isNumberConstant(const bytecode::Proto& proto, std::int64_t index) {
  return index >= 0 && static_cast<std::uint64_t>(index) < proto.constants.size() &&
         std::holds_alternative<bytecode::NumberConstant>(proto.constants[static_cast<std::size_t>(index)]);
}

// The key constant of a keyed access: the AUX word, of which the userdata
// forms keep the index in the low 16 bits.
std::int64_t keyConstantIndex(const bytecode::Instruction& ins) {
  // For the userdata forms an AUX of 0x00030005 gives index 5; the other forms use the whole word.
  if (ins.is(bytecode::op::GETUDATAKS) || ins.is(bytecode::op::NAMECALLUDATA)) return ins.aux & 0xFFFFu;
  return ins.aux;
}

// The string records of `count` registers from `first`, "" where none; an
// empty list when the state at entry held no string-record table.
std::vector<std::string> argumentTexts(const Transfer& t, bool stringsAtEntry, long long first, long long count) {
  // Each register gets an entry even when it has no record, so index k of the list is always
  // argument k. A call whose second argument alone is a known string gives an empty text, then
  // that string.
  std::vector<std::string> texts;
  if (!stringsAtEntry || count <= 0) return texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (long long r = first; r < first + count; ++r) {
    const std::string* text = t.recordOf(t.state_.strings, r);
    texts.push_back(text != nullptr ? *text : std::string());
  }
  return texts;
}

// An answer of "nothing known yet" would vanish in the joins at merges and
// let the other paths decide alone, so it counts as no answer.
types::InferredType answerOrAny(const types::TypeAnswer& answer) {
  return answer && answer->kind != types::TypeKind::None ? *answer : types::kindType(types::TypeKind::Any);
}

// The result is worked out in full before any register is written, because writing register A
// erases the import and method records the lookup depends on. The built-in table is asked before
// the detector, and a method record is tried only while the result is still any.
void callRule(Transfer& t, bool stringsAtEntry) {
  const bytecode::Instruction& ins = t.ins_;
  const types::ExternalTypeDetector* detector = t.ctx_.detector;
  const long long a = ins.a;
  const long long b = ins.b;
  types::InferredType result = types::kindType(types::TypeKind::Any);

  if (const std::string* path = t.recordOf(t.state_.importPaths, a)) {
    if (const types::InferredType* builtin = types::coreStdlibReturnType(*path)) {
      result = *builtin;
    } else if (detector != nullptr && detector->inferCallReturn) {
      // B is the argument count plus one, so B = 3 covers registers A+1 and A+2. B = 0 means an
      // open-ended list, whose length is not known here, and passes no texts.
      const auto texts = b >= 2 ? argumentTexts(t, stringsAtEntry, a + 1, b - 1) : std::vector<std::string>{};
      result = answerOrAny(detector->inferCallReturn(*path, texts));
    }
  }
  if (result.kind == types::TypeKind::Any && detector != nullptr && detector->inferMethodReturn) {
    if (const std::string* method = t.recordOf(t.state_.methodNames, a)) {
      // For a method call A+1 holds the receiver, placed there by namecallRule, so the texts start
      // at A+2. B = 3 gives one text and B = 2, the receiver alone, gives none.
      const auto texts = b > 2 ? argumentTexts(t, stringsAtEntry, a + 2, b - 2) : std::vector<std::string>{};
      result = answerOrAny(detector->inferMethodReturn(t.typeOf(a + 1), *method, texts));
    }
  }

  // C is the result count plus one. C = 0 leaves the count open, so everything from A to the end
  // of the frame is cleared. C = 1 keeps no result and writes nothing. C = 3 gives A the result
  // and makes A+1 any, as only the first result has a known type.
  if (ins.c == 0) {
    for (long long r = a; r < t.frame_; ++r) t.writeAny(r);
  } else if (ins.c >= 2) {
    t.write(a, result);
    for (long long r = a + 1; r <= a + ins.c - 2; ++r) t.writeAny(r);
  }
}

void loadConstant(Transfer& t, std::int64_t index) {
  t.write(t.ins_.a, constantInferredType(t.ctx_.proto, index));
  // The record is added after the write, which has just erased the register's old one.
  if (const std::string_view* text = bytecode::stringConstantAt(t.ctx_.proto, index))
    t.addRecord(t.state_.strings, t.ins_.a, *text);
}

void moveRule(Transfer& t) {
  const bytecode::Instruction& ins = t.ins_;
  if (!t.inFrame(ins.b)) return;
  auto recordOf = [&](const std::optional<RegisterRecords>& table) -> TextId {
    return table.has_value() ? table->find(ins.b) : 0;
  };
  // Type and records are taken before the write because source and target may be the same
  // register, whose records the write would erase. Method records are not carried over.
  const TypeId type = t.state_.types[static_cast<std::size_t>(ins.b)];
  const TextId importPath = recordOf(t.state_.importPaths);
  const TextId text = recordOf(t.state_.strings);
  t.writeId(ins.a, type);
  if (!t.inFrame(ins.a)) return;
  for (auto [table, id] : {std::pair{&t.state_.importPaths, importPath}, std::pair{&t.state_.strings, text}}) {
    if (id == 0) continue;
    if (!table->has_value()) table->emplace();
    (*table)->set(ins.a, id);
  }
}

void importRule(Transfer& t) {
  const bytecode::Instruction& ins = t.ins_;
  // An empty path gives any and leaves no record, so a later call through this register finds no
  // import to look up.
  std::string path = bytecode::importPathName(ins.aux, t.ctx_.proto);
  types::InferredType type = types::kindType(types::TypeKind::Any);
  const types::ExternalTypeDetector* detector = t.ctx_.detector;
  if (!path.empty() && detector != nullptr && detector->inferGlobalType)
    type = answerOrAny(detector->inferGlobalType(path));
  t.write(ins.a, type);
  if (!path.empty()) t.addRecord(t.state_.importPaths, ins.a, path);
}

void fieldRule(Transfer& t) {
  const bytecode::Instruction& ins = t.ins_;
  types::InferredType type = types::kindType(types::TypeKind::Any);
  const types::ExternalTypeDetector* detector = t.ctx_.detector;
  // The detector is asked only about a base that cannot be nil and a key that is a string
  // constant; otherwise the field is any. The base is read before the write, since A and B may be
  // the same register.
  if (detector != nullptr && detector->inferFieldType && t.inFrame(ins.b) && !t.typeOf(ins.b).optional) {
    if (const std::string_view* key = bytecode::stringConstantAt(t.ctx_.proto, keyConstantIndex(ins)))
      type = answerOrAny(detector->inferFieldType(t.typeOf(ins.b), std::string(*key)));
  }
  t.write(ins.a, type);
}

void namecallRule(Transfer& t) {
  const bytecode::Instruction& ins = t.ins_;
  // The receiver's type is saved first because A or A+1 may be the register B itself. With A = B =
  // 4, register 4 becomes any and carries the method name, while register 5 takes the type
  // register 4 had.
  const TypeId self = t.inFrame(ins.b) ? t.state_.types[static_cast<std::size_t>(ins.b)] : TypeInterner::anyId;
  t.writeAny(ins.a);
  t.writeId(static_cast<long long>(ins.a) + 1, self);
  if (const std::string_view* method = bytecode::stringConstantAt(t.ctx_.proto, keyConstantIndex(ins)))
    t.addRecord(t.state_.methodNames, ins.a, *method);
}

void concatRule(Transfer& t) {
  const bytecode::Instruction& ins = t.ins_;
  bool text = true;
  // The range includes both ends, and one operand that is not a plain string or number makes the
  // result any, since a metamethod could then return anything.
  for (long long r = ins.b; r <= ins.c && text; ++r)
    text = t.inFrame(r) && (t.isPlain(r, types::TypeKind::String) || t.isPlain(r, types::TypeKind::Number));
  t.write(ins.a, types::kindType(text ? types::TypeKind::String : types::TypeKind::Any));
}

void numberWhen(Transfer& t, bool number) { t.write(t.ins_.a, types::kindType(number ? types::TypeKind::Number : types::TypeKind::Any)); }

// Opcodes without a rule of their own: every register they may write loses
// its type. Both Masks count: the certain definitions of an open-ended
// GETVARARGS are not among its writes, and a loop's visible variables at
// its latch are not among the latch's definitions.
void fallbackRule(Transfer& t) {
  // Clearing a register too many only loses precision, while missing one would leave a stale type
  // and stale records for later rules.
  const flow::RegMask written = t.ctx_.f.writes.get(t.ins_.pc) | t.ctx_.f.defs.get(t.ins_.pc);
  written.forEach([&](int r) { t.writeAny(r); });
}

}  // namespace

types::InferredType constantInferredType(const bytecode::Proto& proto, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= proto.constants.size()) return types::kindType(types::TypeKind::Any);
  // std::visit needs an overload for each alternative, so a new constant kind must be given its
  // type here before the code compiles.
  struct KindOf {
    types::TypeKind operator()(const bytecode::NilConstant&) const { return types::TypeKind::Nil; }
    types::TypeKind operator()(const bytecode::BoolConstant&) const { return types::TypeKind::Boolean; }
    types::TypeKind operator()(const bytecode::NumberConstant&) const { return types::TypeKind::Number; }
    types::TypeKind operator()(const bytecode::VectorConstant&) const { return types::TypeKind::Vector; }
    types::TypeKind operator()(const bytecode::StringConstant&) const { return types::TypeKind::String; }
    types::TypeKind operator()(const bytecode::ImportConstant&) const { return types::TypeKind::Any; }
    types::TypeKind operator()(const bytecode::TableConstant&) const { return types::TypeKind::Table; }
    types::TypeKind operator()(const bytecode::ClosureConstant&) const { return types::TypeKind::Function; }
  };
  return types::kindType(std::visit(KindOf{}, proto.constants[static_cast<std::size_t>(index)]));
}

void applyReturnTypeTransfer(const bytecode::Instruction& ins, ReturnTypeState& state, bool stringsAtEntry,
                             const ReturnTypeContext& ctx) {
  Transfer t(ins, state, ctx);
  const bytecode::OpcodeTables& tables = bytecode::opcodeTables();
  switch (ins.op) {
    case bytecode::op::LOADNIL: t.write(ins.a, types::kindType(types::TypeKind::Nil)); return;
    case bytecode::op::LOADB: t.write(ins.a, types::kindType(types::TypeKind::Boolean)); return;
    case bytecode::op::LOADN: t.write(ins.a, types::kindType(types::TypeKind::Number)); return;
    case bytecode::op::LOADK: loadConstant(t, ins.d); return;
    case bytecode::op::LOADKX: loadConstant(t, ins.aux); return;
    case bytecode::op::MOVE: moveRule(t); return;
    case bytecode::op::GETIMPORT: importRule(t); return;
    case bytecode::op::GETTABLEKS:
    case bytecode::op::GETUDATAKS: fieldRule(t); return;
    case bytecode::op::NEWTABLE:
    case bytecode::op::DUPTABLE: t.write(ins.a, types::kindType(types::TypeKind::Table)); return;
    case bytecode::op::NOT: t.write(ins.a, types::kindType(types::TypeKind::Boolean)); return;
    case bytecode::op::MINUS: numberWhen(t, t.isPlain(ins.b, types::TypeKind::Number)); return;
    case bytecode::op::LENGTH: t.write(ins.a, types::kindType(types::TypeKind::Number)); return;
    // These two hold the constant in B and the register in C, the reverse of the constant
    // operations below: for 10 - x, B is the index of 10 and C is the register of x.
    case bytecode::op::SUBRK:
    case bytecode::op::DIVRK:
      numberWhen(t, t.isPlain(ins.c, types::TypeKind::Number) && isNumberConstant(ctx.proto, ins.b));
      return;
    case bytecode::op::CONCAT: concatRule(t); return;
    default: break;
  }
  // The sets are tested in order and the first that contains the instruction decides, so an opcode
  // present in two of them follows the earlier rule.
  if (tables.closureOps.contains(ins)) {
    t.write(ins.a, types::kindType(types::TypeKind::Function));
  } else if (tables.binaryOps.contains(ins)) {
    numberWhen(t, t.isPlain(ins.b, types::TypeKind::Number) && t.isPlain(ins.c, types::TypeKind::Number));
  } else if (tables.constantBinaryOps.contains(ins)) {
    numberWhen(t, t.isPlain(ins.b, types::TypeKind::Number) && isNumberConstant(ctx.proto, ins.c));
  } else if (tables.namecallOps.contains(ins)) {
    namecallRule(t);
  } else if (tables.callOps.contains(ins)) {
    callRule(t, stringsAtEntry);
  } else {
    fallbackRule(t);
  }
}

}  // namespace mordwyn::decompiler::inference
