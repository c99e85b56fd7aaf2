#include "decompiler/inference/return_type_state.h"

#include <algorithm>
#include <limits>

namespace mordwyn::decompiler::inference {
namespace {

std::string internKey(const types::InferredType& type) {
  std::string key;
  key.reserve(type.name.size() + 2);
  key.push_back(static_cast<char>(type.kind));
  key.push_back(type.optional ? '?' : '.');
  key += type.name;
  return key;
}

}  // namespace

TypeInterner::TypeInterner() { intern(types::InferredType{types::TypeKind::Any, false, {}}); }

TypeId TypeInterner::intern(const types::InferredType& type) {
  std::string key = internKey(type);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  if (types_.size() > std::numeric_limits<TypeId>::max()) return anyId;
  const auto id = static_cast<TypeId>(types_.size());
  types_.push_back(type);
  ids_.emplace(std::move(key), id);
  return id;
}

TypeId TypeInterner::join(TypeId a, TypeId b) {
  if (a == b) return a;
  if (a == anyId || b == anyId) return anyId;
  const std::uint32_t key = a < b ? static_cast<std::uint32_t>(a) << 16 | b : static_cast<std::uint32_t>(b) << 16 | a;
  if (auto it = joins_.find(key); it != joins_.end()) return it->second;
  const TypeId joined = intern(types_[a].join(types_[b]));
  joins_.emplace(key, joined);
  return joined;
}

TextId TextInterner::intern(std::string_view text) {
  if (auto it = ids_.find(text); it != ids_.end()) return it->second;
  if (texts_.size() > maxId) return 0;
  const auto id = static_cast<TextId>(texts_.size());
  ids_.emplace(texts_.emplace_back(text), id);
  return id;
}

std::vector<std::uint32_t>::const_iterator RegisterRecords::lowerBound(int reg) const {
  return std::lower_bound(entries_.begin(), entries_.end(), pack(reg, 0));
}

TextId RegisterRecords::find(int reg) const {
  auto it = lowerBound(reg);
  return it != entries_.end() && regOf(*it) == reg ? (*it & 0xFFFFFFu) : 0;
}

void RegisterRecords::erase(int reg) {
  auto it = lowerBound(reg);
  if (it != entries_.end() && regOf(*it) == reg) entries_.erase(it);
}

void RegisterRecords::set(int reg, TextId text) {
  if (reg < 0 || reg > 255) return;
  auto it = lowerBound(reg);
  const bool present = it != entries_.end() && regOf(*it) == reg;
  if (text == 0) {
    if (present) entries_.erase(it);
  } else if (present) {
    entries_[static_cast<std::size_t>(it - entries_.begin())] = pack(reg, text);
  } else {
    entries_.insert(it, pack(reg, text));
  }
}

void RegisterRecords::keepAgreeing(const RegisterRecords& other) {
  std::erase_if(entries_, [&](std::uint32_t entry) {
    return !std::binary_search(other.entries_.begin(), other.entries_.end(), entry);
  });
}

DeclaredLocalTypes::DeclaredLocalTypes(const bytecode::Proto& proto, TypeInterner& types) {
  const auto codeSize = static_cast<std::int64_t>(proto.code.size());
  for (const bytecode::LocalTypeInfo& local : proto.localTypes) {
    if (local.reg < 0 || local.reg >= proto.stackSize || local.reg > 255) continue;
    if (local.startPC < 0 || local.startPC >= codeSize) continue;
    const types::InferredType type = types::parseAnnotationType(local.type);
    if (type.kind == types::TypeKind::Any || type.kind == types::TypeKind::None) continue;
    byKey_[key(local.startPC, local.reg)] = types.intern(type);
  }
}

std::optional<TypeId> DeclaredLocalTypes::find(int pc, int reg) const {
  if (byKey_.empty()) return std::nullopt;
  auto it = byKey_.find(key(pc, reg));
  if (it == byKey_.end()) return std::nullopt;
  return it->second;
}

}  // namespace mordwyn::decompiler::inference
