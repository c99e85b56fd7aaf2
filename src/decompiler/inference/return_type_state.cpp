#include "decompiler/inference/return_type_state.h"

#include <algorithm>
#include <limits>

namespace mordwyn::decompiler {
namespace {

std::string internKey(const InferredType& type) {
  std::string key;
  key.reserve(type.Name.size() + 2);
  key.push_back(static_cast<char>(type.Kind));
  key.push_back(type.Optional ? '?' : '.');
  key += type.Name;
  return key;
}

}  // namespace

typeInterner::typeInterner() { intern(InferredType{TypeKind::Any, false, {}}); }

typeId typeInterner::intern(const InferredType& type) {
  std::string key = internKey(type);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  if (types_.size() > std::numeric_limits<typeId>::max()) return anyId;
  const auto id = static_cast<typeId>(types_.size());
  types_.push_back(type);
  ids_.emplace(std::move(key), id);
  return id;
}

typeId typeInterner::join(typeId a, typeId b) {
  if (a == b) return a;
  if (a == anyId || b == anyId) return anyId;
  const std::uint32_t key = a < b ? static_cast<std::uint32_t>(a) << 16 | b : static_cast<std::uint32_t>(b) << 16 | a;
  if (auto it = joins_.find(key); it != joins_.end()) return it->second;
  const typeId joined = intern(types_[a].Join(types_[b]));
  joins_.emplace(key, joined);
  return joined;
}

textId textInterner::intern(std::string_view text) {
  if (auto it = ids_.find(text); it != ids_.end()) return it->second;
  if (texts_.size() > maxId) return 0;
  const auto id = static_cast<textId>(texts_.size());
  ids_.emplace(texts_.emplace_back(text), id);
  return id;
}

std::vector<std::uint32_t>::const_iterator registerRecords::lowerBound(int reg) const {
  return std::lower_bound(entries_.begin(), entries_.end(), pack(reg, 0));
}

textId registerRecords::find(int reg) const {
  auto it = lowerBound(reg);
  return it != entries_.end() && regOf(*it) == reg ? (*it & 0xFFFFFFu) : 0;
}

void registerRecords::erase(int reg) {
  auto it = lowerBound(reg);
  if (it != entries_.end() && regOf(*it) == reg) entries_.erase(it);
}

void registerRecords::set(int reg, textId text) {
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

void registerRecords::keepAgreeing(const registerRecords& other) {
  std::erase_if(entries_, [&](std::uint32_t entry) {
    return !std::binary_search(other.entries_.begin(), other.entries_.end(), entry);
  });
}

declaredLocalTypes::declaredLocalTypes(const Proto& proto, typeInterner& types) {
  const auto codeSize = static_cast<std::int64_t>(proto.Code.size());
  for (const LocalTypeInfo& local : proto.LocalTypes) {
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
