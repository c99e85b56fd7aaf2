/*
 * Gives each distinct type a small id and turns a prototype's typed locals into a table of such
 * ids. The ids in declaredLocalTypes have meaning only together with the interner passed to its
 * constructor.
 */
#include "decompiler/flow/return_type_state.h"

#include <limits>

namespace mordwyn::decompiler {
namespace {

// Kind and optional flag take one character each, ahead of the name, so a name cannot be mistaken
// for either.
std::string internKey(const InferredType& type) {
  std::string key;
  key.reserve(type.Name.size() + 2);
  key.push_back(static_cast<char>(type.Kind));
  key.push_back(type.Optional ? '?' : '.');
  key += type.Name;
  return key;
}

}  // namespace

// Any has to be interned first, because anyId is fixed at 0.
typeInterner::typeInterner() { intern(InferredType{TypeKind::Any, false, {}}); }

typeId typeInterner::intern(const InferredType& type) {
  std::string key = internKey(type);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  // Ids run from 0 to 65535; past that a new type becomes any, while known types still resolve
  // above.
  if (types_.size() > std::numeric_limits<typeId>::max()) return anyId;
  const auto id = static_cast<typeId>(types_.size());
  types_.push_back(type);
  ids_.emplace(std::move(key), id);
  return id;
}

typeId typeInterner::join(typeId a, typeId b) {
  if (a == b) return a;
  if (a == anyId || b == anyId) return anyId;
  return intern(types_[a].Join(types_[b]));
}

declaredLocalTypes::declaredLocalTypes(const Proto& proto, typeInterner& types) {
  const auto codeSize = static_cast<std::int64_t>(proto.Code.size());
  for (const LocalTypeInfo& local : proto.LocalTypes) {
    // The bound of 255 also keeps keys distinct: position 2, register 5 gives 517, and register
    // 256 would collide with the next position.
    if (local.Reg < 0 || local.Reg >= proto.StackSize || local.Reg > 255) continue;
    if (local.StartPC < 0 || local.StartPC >= codeSize) continue;
    const InferredType type = parseAnnotationType(local.Type);
    if (type.Kind == TypeKind::Any || type.Kind == TypeKind::None) continue;
    byKey_[key(local.StartPC, local.Reg)] = types.intern(type);
  }
}

std::optional<typeId> declaredLocalTypes::find(int pc, int reg) const {
  if (byKey_.empty()) return std::nullopt;
  auto it = byKey_.find(key(pc, reg));
  if (it == byKey_.end()) return std::nullopt;
  return it->second;
}

}  // namespace mordwyn::decompiler
