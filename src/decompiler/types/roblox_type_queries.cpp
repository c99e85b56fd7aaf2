/*
 * Answers type questions by asking several sources in turn and returning the first that knows.
 * Method results pass through hard-coded early answers, the API description, hard-coded late
 * answers and the instance method table, in that order; fields go from the exact class to wider
 * ones. The operations without a dump parameter hand defaultRobloxAPIDump() to their twins, so
 * each rule is written once. An empty answer means that no source knew.
 */
#include "decompiler/types/roblox_type_queries.h"

#include "decompiler/types/roblox_api_dump.h"
#include "decompiler/types/roblox_tables.h"
#include "decompiler/types/text_keyed.h"

namespace mordwyn::decompiler::types {
namespace {

// An empty name is refused too, since the name is used as a lookup key.
bool isNamed(const InferredType& t) { return t.kind == TypeKind::Named && !t.name.empty(); }

// The first argument, when there is one and it names a class.
const std::string* classArgument(const std::vector<std::string>& stringArgs, const RobloxAPIDump* dump) {
  // The emptiness test must come first, as front() needs an element. The result points into
  // stringArgs and is valid only while that vector is unchanged.
  if (stringArgs.empty() || !isRobloxClassNameWithDump(stringArgs.front(), dump)) return nullptr;
  return &stringArgs.front();
}

// Method results that hold whatever the receiver, asked only after the API
// description had no answer for the receiver's class.
const TextKeyedMap<InferredType>& methodsAfterDescription() {
  // Built once under the thread-safe initialisation of local statics and then only read. It is
  // never deleted, so its entries stay valid while other statics are destroyed at exit.
  static const TextKeyedMap<InferredType>* const table = [] {
    auto* t = new TextKeyedMap<InferredType>();
    const InferredType number = kindType(TypeKind::Number), boolean = kindType(TypeKind::Boolean);
    // A player lookup can find nobody, so its result is marked optional.
    const InferredType cframe = namedType("CFrame"), player = namedType("Player", true);
    for (const char* m : {"GetMass", "GetScale", "GetNetworkPing", "GetRankInGroup"}) (*t)[m] = number;
    for (const char* m : {"IsInGroup", "IsFriendsWith", "CanCollideWith", "HasAppearanceLoaded"}) (*t)[m] = boolean;
    (*t)["GetRoleInGroup"] = kindType(TypeKind::String);
    (*t)["GetPlayers"] = kindType(TypeKind::Table);
    for (const char* m : {"GetPivot", "GetRenderCFrame", "GetPrimaryPartCFrame"}) (*t)[m] = cframe;
    (*t)["GetExtentsSize"] = namedType("Vector3");
    for (const char* m : {"GetPlayerByUserId", "GetPlayerFromCharacter"}) (*t)[m] = player;
    return t;
  }();
  return *table;
}

// Methods decided before the API description; not found lets the
// description and the tables answer.
TypeAnswer methodBeforeDescription(const InferredType& receiver, std::string_view method,
                                   const std::vector<std::string>& stringArgs, const RobloxAPIDump* dump) {
  if (method == "Once" || method == "Connect" || method == "ConnectParallel") return namedType("RBXScriptConnection");
  if (method == "Clone") {
    // A Part receiver gives Part; one whose class is unknown falls back to Instance.
    if (isNamed(receiver) && (receiver.name == "Instance" || isRobloxClassNameWithDump(receiver.name, dump)))
      return namedType(receiver.name);
    return namedType("Instance");
  }
  if (method == "ToHex") return kindType(TypeKind::String);
  if (method == "GetService") {
    const std::string* cls = classArgument(stringArgs, dump);
    // GetService("Players") gives Players when that class is known; without a known class name the
    // answer is Instance.
    return namedType(cls != nullptr ? std::string_view(*cls) : std::string_view("Instance"));
  }
  if (method == "NextUnitVector") return namedType("Vector3");
  if (method == "Inverse" || method == "ToWorldSpace" || method == "ToObjectSpace" || method == "Orthonormalize") {
    // Other types may have methods of these names, so any other receiver is left to the later
    // sources.
    if (receiver.kind == TypeKind::Named && receiver.name == "CFrame") return namedType("CFrame");
    return std::nullopt;
  }
  if (method == "FindFirstChildOfClass" || method == "FindFirstChildWhichIsA" ||
      method == "FindFirstAncestorOfClass" || method == "FindFirstAncestorWhichIsA") {
    // The search may find nothing, hence the optional type. Without a known class name, control
    // falls through to no answer and the later sources decide.
    if (const std::string* cls = classArgument(stringArgs, dump)) return namedType(*cls, true);
  }
  return std::nullopt;
}

}  // namespace

TypeAnswer inferRobloxGlobalType(const std::string& globalName) {
  if (globalName == "game") return namedType("DataModel");
  if (globalName == "workspace") return namedType("Workspace");
  return std::nullopt;
}

TypeAnswer inferRobloxCallReturnWithDump(std::string_view calleePath, const std::vector<std::string>& stringArgs,
                                         const RobloxAPIDump* dump) {
  // Instance.new("Part") gives Part. When the class is not known, the constructor table is still
  // asked for "Instance.new" itself.
  if (calleePath == "Instance.new")
    if (const std::string* cls = classArgument(stringArgs, dump)) return namedType(*cls);
  if (const InferredType* t = robloxConstructorReturnType(calleePath)) return *t;
  return std::nullopt;
}

TypeAnswer inferRobloxCallReturn(const std::string& calleePath, const std::vector<std::string>& stringArgs) {
  return inferRobloxCallReturnWithDump(calleePath, stringArgs, defaultRobloxAPIDump());
}

TypeAnswer inferRobloxMethodReturnWithDump(const InferredType& receiver, std::string_view method,
                                           const std::vector<std::string>& stringArgs, const RobloxAPIDump* dump) {
  if (TypeAnswer early = methodBeforeDescription(receiver, method, stringArgs, dump); early) return early;
  // The description is keyed by class, so it is skipped for a receiver without a name; the tables
  // below look at the method name alone.
  if (dump != nullptr && isNamed(receiver))
    if (const InferredType* t = dump->methodReturnType(receiver.name, method)) return *t;
  const auto& after = methodsAfterDescription();
  if (auto it = after.find(method); it != after.end()) return it->second;
  if (const InferredType* t = robloxInstanceMethodReturnType(method)) return *t;
  return std::nullopt;
}

TypeAnswer inferRobloxMethodReturn(const InferredType& receiver, const std::string& method,
                                   const std::vector<std::string>& stringArgs) {
  return inferRobloxMethodReturnWithDump(receiver, method, stringArgs, defaultRobloxAPIDump());
}

TypeAnswer inferRobloxFieldTypeWithDump(const InferredType& object, std::string_view field,
                                        const RobloxAPIDump* dump) {
  if (!isNamed(object)) return std::nullopt;
  const std::string& cls = object.name;
  if (dump != nullptr)
    if (const InferredType* t = dump->propertyType(cls, field)) return *t;
  if (const InferredType* t = robloxClassFieldType(cls, field)) return *t;
  // For Part the order is Part, BasePart, Instance, so a narrower class's entry wins over a wider
  // one.
  if (isRobloxBasePartClass(cls))
    if (const InferredType* t = robloxClassFieldType("BasePart", field)) return *t;
  if (cls == "Instance" || isRobloxClassNameWithDump(cls, dump))
    if (const InferredType* t = robloxClassFieldType("Instance", field)) return *t;
  return std::nullopt;
}

TypeAnswer inferRobloxFieldType(const InferredType& object, const std::string& field) {
  return inferRobloxFieldTypeWithDump(object, field, defaultRobloxAPIDump());
}

bool isRobloxSubtypeWithDump(std::string_view sub, std::string_view super, const RobloxAPIDump* dump) {
  if (sub.empty() || super.empty() || sub == super) return false;
  // A false from the description is not final: the fixed checks below still run. Without a
  // description, only Instance, BasePart and GuiObject can be found as a superclass.
  if (dump != nullptr && dump->isSubtype(sub, super)) return true;
  if (super == "Instance") return isRobloxClassNameWithDump(sub, dump);
  if (super == "BasePart") return isRobloxBasePartClass(sub);
  if (super == "GuiObject") return isRobloxGuiObjectClass(sub);
  return false;
}

bool isRobloxSubtype(const std::string& sub, const std::string& super) {
  return isRobloxSubtypeWithDump(sub, super, defaultRobloxAPIDump());
}

}  // namespace mordwyn::decompiler::types
