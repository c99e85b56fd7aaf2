// ParseBytecode: the one entry point that reads a Luau bytecode container
// (versions 6 to 14, type-information versions 1 to 3) into a `Bytecode`.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/reader.h"

namespace mordwyn::decompiler::bytecode {

// Parses the container; on failure of input longer than 10 bytes whose bytes
// 8 and 9 look like a version and type version, parses again without the
// first 8 bytes (a prefixed container), and otherwise gives the first error.
// The overloads taking a view copy the bytes into the result's Storage; the
// shared one keeps the caller's buffer instead of copying.
Result<Bytecode> parseBytecode(std::shared_ptr<const std::string> data);
Result<Bytecode> parseBytecode(std::string_view data);
Result<Bytecode> parseBytecode(std::span<const std::uint8_t> data);

// The container layout on exactly these bytes, without the retry. `data`
// must lie inside `storage`, which the result keeps.
Result<Bytecode> parseBytecodeRaw(std::string_view data, std::shared_ptr<const std::string> storage);

// One prototype from the reader's current position. Versions below 12 read
// strictly; 12 and above read the debug part tolerantly, up to `limit`
// (the length of the reader's data).
Result<Proto> readProtoFromReader(Reader& r, std::size_t limit, const StringTable& strings,
                                  const std::optional<UserdataTypeMap>& userdataTypes, int version);

// One length-prefixed prototype blob, read tolerantly whatever the container's version.
Result<Proto> readProtoWithTypes(std::string_view blob, const StringTable& strings,
                                 const std::optional<UserdataTypeMap>& userdataTypes);

}  // namespace mordwyn::decompiler::bytecode
