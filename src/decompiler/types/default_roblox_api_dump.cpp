#include "decompiler/types/roblox_api_dump.h"

namespace mordwyn::decompiler {

const RobloxAPIDump* DefaultRobloxAPIDump() { return nullptr; }

}  // namespace mordwyn::decompiler
