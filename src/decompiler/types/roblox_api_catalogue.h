// The gzip-compressed Roblox API description built into the library; empty
// when the build had no catalogue.
#pragma once

#include <cstdint>
#include <span>

namespace mordwyn::decompiler::types {

std::span<const std::uint8_t> carriedRobloxAPICatalogue();

}  // namespace mordwyn::decompiler::types
