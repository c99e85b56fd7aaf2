// The fixed name sets that the description's parse and class detection use.
#include <initializer_list>

#include "decompiler/types/roblox_api_dump.h"

namespace mordwyn::decompiler::types {
namespace {

// Holds both name sets together so that one construction fills them before either can be queried.
struct APIDumpNameSets {
  TextKeySet robloxGenericMemberNames;
  TextKeySet robloxEngineOnlyTypes;

  APIDumpNameSets() {
    for (std::string_view name :
         {"Name",  "Parent",   "Value",    "Enabled",  "Visible",    "Active", "Size",   "Position", "Color",
          "Text",  "Image",    "Data",     "Type",     "Index",      "Count",  "Length", "Id",       "Key",
          "Source", "Target",  "Mode",     "State",    "Style",      "Scale",  "Offset", "Weight",   "Priority",
          "Duration", "Volume", "Pitch",   "Rate",     "Range",      "Radius", "Width",  "Height",   "Depth",
          "Min",   "Max",      "Start",    "End",      "Time",       "Speed",  "X",      "Y",        "Z",
          "R",     "G",        "B",        "A",        "Destroy",    "Clear",  "Reset",  "Stop",     "Play",
          "Pause", "Resume",   "Update",   "Run",      "Load",       "Save",   "Open",   "Close",    "Add",
          "Remove", "Get",     "Set",      "Find",     "Create",     "Delete", "Connect", "Disconnect", "Fire",
          "Wait",  "Clone",    "Move",     "Step",     "Emit",       "Read",   "Write",  "Init",     "Callback",
          "Item",  "Items",    "Children", "Config",   "Options",    "Result"})
      robloxGenericMemberNames.emplace(name);
    // parseAPIDumpType gives no type for these names. A member of such a type is still recorded in
    // allMembers and keeps its owner entry where it qualifies, but gets no entry in the typed
    // tables.
    for (std::string_view name : {"BinaryString", "SharedString", "NetAssetRef", "UniqueId", "ProtectedString",
                                  "SystemAddress", "QDir", "QFont", "SecurityCapabilities", "Objects", "Instances",
                                  "Tuple", "Variant", "CoordinateFrame"})
      robloxEngineOnlyTypes.emplace(name);
  }
};

const APIDumpNameSets& nameSets() {
  // Initialisation of a function's static is thread-safe and runs once, whichever caller comes
  // first. The object is never deleted, so the reference stays valid even for lookups made while
  // the process exits.
  static const APIDumpNameSets* const sets = new APIDumpNameSets();
  return *sets;
}

// Built while the library loads, before any request runs.
[[maybe_unused]] const APIDumpNameSets& loadTimeNameSets = nameSets();

}  // namespace

// detectClassFromEvidence uses this only to deny a name distinctive status. A generic name still
// contributes its owners and still has to be explained by the chosen class.
bool isRobloxGenericMemberName(std::string_view name) {
  const auto& set = nameSets().robloxGenericMemberNames;
  return set.find(name) != set.end();
}

// The name must come without its question mark, which parseAPIDumpType strips before asking.
bool isRobloxEngineOnlyType(std::string_view name) {
  const auto& set = nameSets().robloxEngineOnlyTypes;
  return set.find(name) != set.end();
}

}  // namespace mordwyn::decompiler::types
