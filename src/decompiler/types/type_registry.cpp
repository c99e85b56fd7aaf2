/*
 * Keeps type systems in a map guarded by a reader-writer lock and turns the user's option into one
 * of them. Names are normalised both on registration and on lookup, so spellings that differ in
 * case or outer white space meet at one key. An option passes through normalizeSmartTypes, which
 * supplies the default or rejects it, and then resolveExternalTypeDetector fetches the shared
 * system.
 */
#include "decompiler/types/type_registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "common/message_quoting.h"
#include "common/unicode.h"
#include "decompiler/types/roblox_type_system.h"

namespace mordwyn::decompiler::types {
namespace {

struct Registry {
  std::shared_mutex lock;
  std::map<std::string, TypeDetectorRef> systems;
};

// Made on first use, so registration from any load-time initialiser finds it.
Registry& registry() {
  static Registry r;
  return r;
}

// The built-in system is in place before the first request.
const bool robloxRegisteredAtLoad = [] {
  registerExternalTypeDetector("roblox", std::make_shared<const ExternalTypeDetector>(newRobloxTypeDetector()));
  return true;
}();

}  // namespace

std::string normalizeTypeSystemName(std::string_view name) {
  return lowerUnicode(trimWhiteSpace(name));
}

void registerExternalTypeDetector(std::string_view name, TypeDetectorRef detector) {
  std::string key = normalizeTypeSystemName(name);
  if (key.empty() || key == "none" || !detector) return;
  Registry& r = registry();
  // The key is ready before the lock is taken, which keeps the exclusive section to the map write.
  std::unique_lock guard(r.lock);
  r.systems[std::move(key)] = std::move(detector);
}

TypeDetectorRef lookupExternalTypeDetector(std::string_view name) {
  const std::string key = normalizeTypeSystemName(name);
  Registry& r = registry();
  std::shared_lock guard(r.lock);
  auto it = r.systems.find(key);
  // The reference is copied while the lock is held, so the caller's system outlives a later
  // replacement.
  return it == r.systems.end() ? nullptr : it->second;
}

std::vector<std::string> validSmartTypeSystems() {
  std::vector<std::string> names{"none"};
  {
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    for (const auto& entry : r.systems) names.push_back(entry.first);
  }
  // The map is already ordered, but "none" was put in front and has to be moved to its place.
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> normalizeSmartTypes(std::string_view option) {
  std::string name = normalizeTypeSystemName(option);
  if (name.empty()) return std::string("roblox");
  if (name == "none") return name;
  if (lookupExternalTypeDetector(name)) return name;
  std::string choices;
  for (const auto& valid : validSmartTypeSystems()) {
    if (!choices.empty()) choices += ", ";
    choices += "'" + valid + "'";
  }
  // The message quotes the option as the user gave it, not its normalised form.
  return Error::generic("invalid smart types system " + quoteLiteral(option) + " (choose from " + choices + ")");
}

Result<TypeDetectorRef> resolveExternalTypeDetector(std::string_view option) {
  MORDWYN_ASSIGN_OR_RETURN(std::string name, normalizeSmartTypes(option));
  if (name == "none") return TypeDetectorRef{};
  if (TypeDetectorRef detector = lookupExternalTypeDetector(name)) return detector;
  return Error::generic("smart types system " + quoteLiteral(name) + " is not registered");
}

}  // namespace mordwyn::decompiler::types
