#include "decompiler/inference/return_type_transfer.h"

#include <string>
#include <variant>
#include <vector>

#include "decompiler/bytecode/import_path.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler {
namespace {


// The state being moved across one instruction, with the rules' vocabulary.
class transfer {
 public:
  transfer(const Instruction& ins, returnTypeState& state, const returnTypeContext& ctx)
      : ins_(ins), state_(state), ctx_(ctx), frame_(static_cast<int>(state.types.size())) {}

  bool inFrame(long long r) const { return r >= 0 && r < frame_; }

  const InferredType& typeOf(long long r) const {
    return ctx_.types.at(inFrame(r) ? state_.types[static_cast<std::size_t>(r)] : typeInterner::anyId);
  }
  bool isPlain(long long r, TypeKind kind) const {
    const InferredType& t = typeOf(r);
    return t.Kind == kind && !t.Optional;
  }

  // A write replaces the register's type (by the declared local type at this
  // position, when there is one) and forgets where its old value came from.
  void write(long long r, const InferredType& type) { writeId(r, ctx_.types.intern(type)); }
  void writeId(long long r, typeId type) {
    if (!inFrame(r)) return;
    const int reg = static_cast<int>(r);
    if (auto declared = ctx_.declared.find(ins_.PC, reg)) type = *declared;
    state_.types[static_cast<std::size_t>(reg)] = type;
    for (auto* table : {&state_.importPaths, &state_.methodNames, &state_.strings})
      if (table->has_value()) (*table)->erase(reg);
  }
  void writeAny(long long r) { writeId(r, typeInterner::anyId); }

  // The text of r's record in the table, or null.
  const std::string* recordOf(const std::optional<registerRecords>& table, long long r) const {
    if (!table.has_value() || !inFrame(r)) return nullptr;
    const textId id = table->find(static_cast<int>(r));
    return id == 0 ? nullptr : &ctx_.texts.at(id);
  }
  void addRecord(std::optional<registerRecords>& table, long long r, std::string_view text) {
    if (!inFrame(r)) return;
    const textId id = ctx_.texts.intern(text);
    if (id == 0) return;
    if (!table.has_value()) table.emplace();
    table->set(static_cast<int>(r), id);
  }

  const Instruction& ins_;
  returnTypeState& state_;
  const returnTypeContext& ctx_;
  const int frame_;
};

bool isNumberConstant(const Proto& proto, std::int64_t index) {
  return index >= 0 && static_cast<std::uint64_t>(index) < proto.Constants.size() &&
         std::holds_alternative<NumberConstant>(proto.Constants[static_cast<std::size_t>(index)]);
}

// The key constant of a keyed access: the AUX word, of which the userdata
// forms keep the index in the low 16 bits.
std::int64_t keyConstantIndex(const Instruction& ins) {
  if (ins.is(op::GETUDATAKS) || ins.is(op::NAMECALLUDATA)) return ins.Aux & 0xFFFFu;
  return ins.Aux;
}

// The string records of `count` registers from `first`, "" where none; an
// empty list when the state at entry held no string-record table.
std::vector<std::string> argumentTexts(const transfer& t, bool stringsAtEntry, long long first, long long count) {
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
InferredType answerOrAny(const TypeAnswer& answer) {
  return answer && answer->Kind != TypeKind::None ? *answer : kindType(TypeKind::Any);
}

void callRule(transfer& t, bool stringsAtEntry) {
  const Instruction& ins = t.ins_;
  const ExternalTypeDetector* detector = t.ctx_.detector;
  const long long a = ins.A;
  const long long b = ins.B;
  InferredType result = kindType(TypeKind::Any);

  if (const std::string* path = t.recordOf(t.state_.importPaths, a)) {
    if (const InferredType* builtin = CoreStdlibReturnType(*path)) {
      result = *builtin;
    } else if (detector != nullptr && detector->InferCallReturn) {
      const auto texts = b >= 2 ? argumentTexts(t, stringsAtEntry, a + 1, b - 1) : std::vector<std::string>{};
      result = answerOrAny(detector->InferCallReturn(*path, texts));
    }
  }
  if (result.Kind == TypeKind::Any && detector != nullptr && detector->InferMethodReturn) {
    if (const std::string* method = t.recordOf(t.state_.methodNames, a)) {
      const auto texts = b > 2 ? argumentTexts(t, stringsAtEntry, a + 2, b - 2) : std::vector<std::string>{};
      result = answerOrAny(detector->InferMethodReturn(t.typeOf(a + 1), *method, texts));
    }
  }

  if (ins.C == 0) {
    for (long long r = a; r < t.frame_; ++r) t.writeAny(r);
  } else if (ins.C >= 2) {
    t.write(a, result);
    for (long long r = a + 1; r <= a + ins.C - 2; ++r) t.writeAny(r);
  }
}

void loadConstant(transfer& t, std::int64_t index) {
  t.write(t.ins_.A, constantInferredType(t.ctx_.proto, index));
  if (const std::string_view* text = stringConstantAt(t.ctx_.proto, index))
    t.addRecord(t.state_.strings, t.ins_.A, *text);
}

void moveRule(transfer& t) {
  const Instruction& ins = t.ins_;
  if (!t.inFrame(ins.B)) return;
  auto recordOf = [&](const std::optional<registerRecords>& table) -> textId {
    return table.has_value() ? table->find(ins.B) : 0;
  };
  const typeId type = t.state_.types[static_cast<std::size_t>(ins.B)];
  const textId importPath = recordOf(t.state_.importPaths);
  const textId text = recordOf(t.state_.strings);
  t.writeId(ins.A, type);
  if (!t.inFrame(ins.A)) return;
  for (auto [table, id] : {std::pair{&t.state_.importPaths, importPath}, std::pair{&t.state_.strings, text}}) {
    if (id == 0) continue;
    if (!table->has_value()) table->emplace();
    (*table)->set(ins.A, id);
  }
}

void importRule(transfer& t) {
  const Instruction& ins = t.ins_;
  std::string path = importPathName(ins.Aux, t.ctx_.proto);
  InferredType type = kindType(TypeKind::Any);
  const ExternalTypeDetector* detector = t.ctx_.detector;
  if (!path.empty() && detector != nullptr && detector->InferGlobalType)
    type = answerOrAny(detector->InferGlobalType(path));
  t.write(ins.A, type);
  if (!path.empty()) t.addRecord(t.state_.importPaths, ins.A, path);
}

void fieldRule(transfer& t) {
  const Instruction& ins = t.ins_;
  InferredType type = kindType(TypeKind::Any);
  const ExternalTypeDetector* detector = t.ctx_.detector;
  if (detector != nullptr && detector->InferFieldType && t.inFrame(ins.B) && !t.typeOf(ins.B).Optional) {
    if (const std::string_view* key = stringConstantAt(t.ctx_.proto, keyConstantIndex(ins)))
      type = answerOrAny(detector->InferFieldType(t.typeOf(ins.B), std::string(*key)));
  }
  t.write(ins.A, type);
}

void namecallRule(transfer& t) {
  const Instruction& ins = t.ins_;
  const typeId self = t.inFrame(ins.B) ? t.state_.types[static_cast<std::size_t>(ins.B)] : typeInterner::anyId;
  t.writeAny(ins.A);
  t.writeId(static_cast<long long>(ins.A) + 1, self);
  if (const std::string_view* method = stringConstantAt(t.ctx_.proto, keyConstantIndex(ins)))
    t.addRecord(t.state_.methodNames, ins.A, *method);
}

void concatRule(transfer& t) {
  const Instruction& ins = t.ins_;
  bool text = true;
  for (long long r = ins.B; r <= ins.C && text; ++r)
    text = t.inFrame(r) && (t.isPlain(r, TypeKind::String) || t.isPlain(r, TypeKind::Number));
  t.write(ins.A, kindType(text ? TypeKind::String : TypeKind::Any));
}

void numberWhen(transfer& t, bool number) { t.write(t.ins_.A, kindType(number ? TypeKind::Number : TypeKind::Any)); }

// Opcodes without a rule of their own: every register they may write loses
// its type. Both masks count: the certain definitions of an open-ended
// GETVARARGS are not among its writes, and a loop's visible variables at
// its latch are not among the latch's definitions.
void fallbackRule(transfer& t) {
  const regMask written = t.ctx_.f.writes.get(t.ins_.PC) | t.ctx_.f.defs.get(t.ins_.PC);
  written.forEach([&](int r) { t.writeAny(r); });
}

}  // namespace

InferredType constantInferredType(const Proto& proto, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= proto.Constants.size()) return kindType(TypeKind::Any);
  struct kindOf {
    TypeKind operator()(const NilConstant&) const { return TypeKind::Nil; }
    TypeKind operator()(const BoolConstant&) const { return TypeKind::Boolean; }
    TypeKind operator()(const NumberConstant&) const { return TypeKind::Number; }
    TypeKind operator()(const VectorConstant&) const { return TypeKind::Vector; }
    TypeKind operator()(const StringConstant&) const { return TypeKind::String; }
    TypeKind operator()(const ImportConstant&) const { return TypeKind::Any; }
    TypeKind operator()(const TableConstant&) const { return TypeKind::Table; }
    TypeKind operator()(const ClosureConstant&) const { return TypeKind::Function; }
  };
  return kindType(std::visit(kindOf{}, proto.Constants[static_cast<std::size_t>(index)]));
}

void applyReturnTypeTransfer(const Instruction& ins, returnTypeState& state, bool stringsAtEntry,
                             const returnTypeContext& ctx) {
  transfer t(ins, state, ctx);
  const OpcodeTables& tables = opcodeTables();
  switch (ins.Op) {
    case op::LOADNIL: t.write(ins.A, kindType(TypeKind::Nil)); return;
    case op::LOADB: t.write(ins.A, kindType(TypeKind::Boolean)); return;
    case op::LOADN: t.write(ins.A, kindType(TypeKind::Number)); return;
    case op::LOADK: loadConstant(t, ins.D); return;
    case op::LOADKX: loadConstant(t, ins.Aux); return;
    case op::MOVE: moveRule(t); return;
    case op::GETIMPORT: importRule(t); return;
    case op::GETTABLEKS:
    case op::GETUDATAKS: fieldRule(t); return;
    case op::NEWTABLE:
    case op::DUPTABLE: t.write(ins.A, kindType(TypeKind::Table)); return;
    case op::NOT: t.write(ins.A, kindType(TypeKind::Boolean)); return;
    case op::MINUS: numberWhen(t, t.isPlain(ins.B, TypeKind::Number)); return;
    case op::LENGTH: t.write(ins.A, kindType(TypeKind::Number)); return;
    case op::SUBRK:
    case op::DIVRK:
      numberWhen(t, t.isPlain(ins.C, TypeKind::Number) && isNumberConstant(ctx.proto, ins.B));
      return;
    case op::CONCAT: concatRule(t); return;
    default: break;
  }
  if (tables.closureOps.contains(ins)) {
    t.write(ins.A, kindType(TypeKind::Function));
  } else if (tables.binaryOps.contains(ins)) {
    numberWhen(t, t.isPlain(ins.B, TypeKind::Number) && t.isPlain(ins.C, TypeKind::Number));
  } else if (tables.constantBinaryOps.contains(ins)) {
    numberWhen(t, t.isPlain(ins.B, TypeKind::Number) && isNumberConstant(ctx.proto, ins.C));
  } else if (tables.namecallOps.contains(ins)) {
    namecallRule(t);
  } else if (tables.callOps.contains(ins)) {
    callRule(t, stringsAtEntry);
  } else {
    fallbackRule(t);
  }
}

}  // namespace mordwyn::decompiler
