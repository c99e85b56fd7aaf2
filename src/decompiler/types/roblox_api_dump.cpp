/*
 * Answers inheritance and member questions by following superclass names upwards, and picks a
 * class for a parameter from the names used on it. The walks share robloxClassWalkLimit and end
 * early at a name that findClass does not know. Detection takes its candidates from the owner
 * indexes, tests them with hasMember and merges the survivors with commonAncestor. Nothing here
 * changes the description, and the pointers handed out refer to entries inside its maps.
 */
#include "decompiler/types/roblox_api_dump.h"

#include <algorithm>

namespace mordwyn::decompiler::types {

const RobloxClassInfo* RobloxAPIDump::findClass(std::string_view name) const {
  auto it = classes.find(name);
  return it == classes.end() ? nullptr : &it->second;
}

// Looks in allMembers rather than the typed tables, so a member whose type was unusable, or that
// is deprecated or hidden, still counts.
bool RobloxAPIDump::hasMember(std::string_view className, std::string_view member) const {
  std::string_view name = className;
  for (int visited = 0; visited < robloxClassWalkLimit && !name.empty(); ++visited) {
    const RobloxClassInfo* info = findClass(name);
    if (info == nullptr) return false;
    if (info->allMembers.find(member) != info->allMembers.end()) return true;
    name = info->superclass;
  }
  return false;
}

bool RobloxAPIDump::isSubtype(std::string_view sub, std::string_view super) const {
  if (sub.empty() || super.empty() || sub == super) return false;
  std::string_view name = sub;
  for (int visited = 0; visited < robloxClassWalkLimit; ++visited) {
    const RobloxClassInfo* info = findClass(name);
    if (info == nullptr) return false;
    // The superclass name is compared before it is looked up, so a parent without an entry of its
    // own still matches.
    if (info->superclass == super) return true;
    name = info->superclass;
  }
  return false;
}

std::string RobloxAPIDump::commonAncestor(std::string_view a, std::string_view b) const {
  if (a.empty() || b.empty()) return "";
  if (a == b) return std::string(a);
  // At most robloxClassWalkLimit names, so a linear search is as cheap as a set.
  std::vector<std::string_view> ancestorsOfA;
  std::string_view name = a;
  for (int visited = 0; visited < robloxClassWalkLimit; ++visited) {
    // Added before the lookup, so a itself belongs to the list and b may turn out to derive from
    // a. For X and Y both under Base, the list is X, Base and so on; the walk from Y misses Y and
    // then stops at Base, the nearest match.
    ancestorsOfA.push_back(name);
    const RobloxClassInfo* info = findClass(name);
    if (info == nullptr || info->superclass.empty()) break;
    name = info->superclass;
  }
  name = b;
  for (int visited = 0; visited < robloxClassWalkLimit; ++visited) {
    if (std::find(ancestorsOfA.begin(), ancestorsOfA.end(), name) != ancestorsOfA.end()) return std::string(name);
    const RobloxClassInfo* info = findClass(name);
    if (info == nullptr || info->superclass.empty()) return "";
    name = info->superclass;
  }
  return "";
}

namespace {

// The first class from className upwards whose table has the key.
const InferredType* findUpwards(const RobloxAPIDump& dump, std::string_view className, std::string_view key,
                                TextKeyedMap<InferredType> RobloxClassInfo::*table) {
  std::string_view name = className;
  for (int visited = 0; visited < robloxClassWalkLimit && !name.empty(); ++visited) {
    const RobloxClassInfo* info = dump.findClass(name);
    if (info == nullptr) return nullptr;
    const auto& entries = info->*table;
    if (auto it = entries.find(key); it != entries.end()) return &it->second;
    // An entry exists only where the type was usable, so a class that declares the name without
    // one does not stop the search for an ancestor's type.
    name = info->superclass;
  }
  return nullptr;
}

// An empty list counts as no owners, so each list the caller collects names at least one class.
const std::vector<std::string>* ownersOf(const TextKeyedMap<std::vector<std::string>>& owners, std::string_view name) {
  auto it = owners.find(name);
  return it == owners.end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace

const InferredType* RobloxAPIDump::propertyType(std::string_view className, std::string_view property) const {
  return findUpwards(*this, className, property, &RobloxClassInfo::properties);
}

const InferredType* RobloxAPIDump::methodReturnType(std::string_view className, std::string_view method) const {
  return findUpwards(*this, className, method, &RobloxClassInfo::methods);
}

// First collects the classes declaring each used name, then decides whether that evidence is
// strong enough, and finally keeps the classes that have every used name.
std::string RobloxAPIDump::detectClassFromEvidence(const ParamEvidence& e) const {
  const EvidenceNames fields = e.allFields();
  if (fields.empty() && e.methodsCalled.empty()) return "";

  std::vector<const std::vector<std::string>*> lists;
  bool distinctive = false;
  for (const std::string& method : e.methodsCalled) {
    const auto* owners = ownersOf(methodOwners, method);
    if (owners == nullptr) continue;
    lists.push_back(owners);
    // A method with a single owner points straight at one class, unless its name is too common to
    // mean much.
    if (owners->size() == 1 && !isRobloxGenericMemberName(method)) distinctive = true;
  }
  for (const std::string& field : fields) {
    const auto* owners = ownersOf(fieldOwners, field);
    if (owners == nullptr) continue;
    lists.push_back(owners);
    // Fields must also be longer than five characters: "Shape" has five and can't be distinctive,
    // however few classes own it.
    if (owners->size() == 1 && field.size() > 5 && !isRobloxGenericMemberName(field)) distinctive = true;
  }
  // A parameter not declared as userdata needs one distinctive name or two known names. A single
  // method shared by three classes, for example, gives no answer.
  if (lists.empty() || !(e.isUserdata || distinctive || lists.size() >= 2)) return "";

  // Names without an owner list are tested too, so one name that no candidate has rejects them
  // all.
  auto explainsEverything = [&](std::string_view cls) {
    for (const std::string& field : fields)
      if (!hasMember(cls, field)) return false;
    for (const std::string& method : e.methodsCalled)
      if (!hasMember(cls, method)) return false;
    return true;
  };
  std::vector<std::string_view> candidates;
  TextKeySet considered;
  for (const auto* owners : lists) {
    for (const std::string& cls : *owners) {
      // A class can appear in several lists, and the set makes sure it is tested once. Views are
      // enough for candidates because the strings live in the owner maps.
      if (cls == "Object" || !considered.insert(cls).second) continue;
      if (explainsEverything(cls)) candidates.push_back(cls);
    }
  }
  if (candidates.empty()) return "";
  std::sort(candidates.begin(), candidates.end());
  if (candidates.size() == 1) return std::string(candidates.front());
  std::string answer(candidates.front());
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    // Merges the candidates pairwise into a shared ancestor. That ancestor need not have the used
    // members itself, as when two sibling classes each declare them.
    answer = commonAncestor(answer, candidates[i]);
    if (answer.empty() || answer == "Object") return "";
  }
  return answer == "PVInstance" ? "Instance" : answer;
}

}  // namespace mordwyn::decompiler::types
