#include "decompiler/types/roblox_api_catalogue.h"
#include "decompiler/types/roblox_api_dump.h"

namespace mordwyn::decompiler::types {

const RobloxAPIDump* defaultRobloxAPIDump() {
  // Never destroyed: request threads may still read it while the process exits.
  static const OnceLoadedRobloxAPIDump* const carried = new OnceLoadedRobloxAPIDump(carriedRobloxAPICatalogue());
  return carried->get();
}

}  // namespace mordwyn::decompiler::types
