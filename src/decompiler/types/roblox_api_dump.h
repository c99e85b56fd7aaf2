// The Roblox class library as the built-in API description lists it: every
// class with its superclass and the members scripts may use, and the
// questions the type system asks of it.
//
// The description is text in the line format of Roblox's API dump:
//   Class Part : FormFactorPart [Tags]
//   <tab>Property BasePart.Anchored: boolean
//   <tab>Function Instance:FindFirstChild(name: string) -> Instance?
//   <tab>Event BasePart.Touched(otherPart: BasePart)
//   <tab>Callback BindableFunction.OnInvoke(...)
//   Enum KeyCode
// The library carries one such text compressed as a gzip member and loads it
// once, on first use (`DefaultRobloxAPIDump`); a description that cannot be
// loaded stays absent and callers fall back to the fixed tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "decompiler/types/inferred_type.h"
#include "decompiler/types/param_evidence.h"
#include "decompiler/types/text_keyed.h"

namespace mordwyn::decompiler::types {

struct RobloxClassInfo {
  std::string name;
  std::string superclass;  // "" for the root class
  // Properties with a usable type; events as RBXScriptSignal, callbacks as function.
  TextKeyedMap<InferredType> properties;
  // Function name -> its result type, where that type is usable.
  TextKeyedMap<InferredType> methods;
  // Every own member that scripts may use, deprecated and hidden ones included.
  TextKeySet allMembers;
};

// Ancestor walks stop after this many classes, so a cyclic superclass chain
// in a catalogue still ends.
inline constexpr int robloxClassWalkLimit = 32;

struct RobloxAPIDump {
  TextKeyedMap<RobloxClassInfo> classes;
  TextKeySet enums;
  // Member name -> the classes (ascending byte order) that declare it on a
  // line that is neither deprecated nor hidden: properties, events and
  // callbacks in fieldOwners, functions in methodOwners.
  TextKeyedMap<std::vector<std::string>> fieldOwners;
  TextKeyedMap<std::vector<std::string>> methodOwners;

  // Null for a name that is no class of the description.
  const RobloxClassInfo* findClass(std::string_view name) const;
  bool hasClass(std::string_view name) const { return findClass(name) != nullptr; }
  bool hasEnum(std::string_view name) const { return enums.find(name) != enums.end(); }
  // The class or one of its ancestors has the member.
  bool hasMember(std::string_view className, std::string_view member) const;
  // A proper subclass: false for equal or empty names.
  bool isSubtype(std::string_view sub, std::string_view super) const;
  // The nearest class that both derive from (either may be it), or "".
  std::string commonAncestor(std::string_view a, std::string_view b) const;
  // The first class from className upwards whose Properties / Methods has
  // the name gives its type; null when none has. The pointer stays valid as
  // long as the description.
  const InferredType* propertyType(std::string_view className, std::string_view property) const;
  const InferredType* methodReturnType(std::string_view className, std::string_view method) const;
  // The class that best explains how a function uses one parameter, or "".
  std::string detectClassFromEvidence(const ParamEvidence& evidence) const;
};

// Parses a description text. Malformed lines are skipped one by one; only a
// line longer than the line reader allows (1 MiB with its line feed) fails.
Result<RobloxAPIDump> parseRobloxAPIDump(std::string_view text);
// The same over text read piece by piece: `read` fills as much of the span
// as it has and returns how many bytes it wrote, 0 at the end of the text.
using APIDumpReader = std::function<Result<std::size_t>(std::span<char>)>;
Result<RobloxAPIDump> parseRobloxAPIDump(const APIDumpReader& read);
// Inflates one gzip member (checking its CRC and size) and parses the text.
Result<RobloxAPIDump> loadRobloxAPIDumpGzip(std::span<const std::uint8_t> gzip);

// The type a member line's type text stands for, or nullopt when it has no
// usable Luau type.
std::optional<InferredType> parseAPIDumpType(std::string_view typeText);
// The line carries a marker that keeps the member away from scripts.
bool isNonScriptableAPILine(std::string_view line);
// Member names too common to tell one class from another.
bool isRobloxGenericMemberName(std::string_view name);
// Type names of the description that have no Luau annotation.
bool isRobloxEngineOnlyType(std::string_view name);

// A description loaded from gzip bytes on the first call of get(), once,
// however many threads ask at the same time. The bytes must outlive it.
class OnceLoadedRobloxAPIDump {
 public:
  explicit OnceLoadedRobloxAPIDump(std::span<const std::uint8_t> gzip) : gzip_(gzip) {}
  // Null when the bytes are empty or do not load; so for good.
  const RobloxAPIDump* get() const;

 private:
  std::span<const std::uint8_t> gzip_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<const RobloxAPIDump> dump_;
};

// The description the library carries, loaded on the first call; null when
// the build carries none or it does not load.
const RobloxAPIDump* defaultRobloxAPIDump();

}  // namespace mordwyn::decompiler::types
