// The dotted name an import constant stands for.
#pragma once

#include <cstdint>
#include <string>

#include "decompiler/bytecode/bytecode.h"

namespace mordwyn::decompiler::bytecode {

// The string constant at `index` of the prototype, or null when the index
// is out of range or the constant is of another kind.
const std::string_view* stringConstantAt(const Proto& proto, std::int64_t index);

// "math.floor", "typeof", "Instance.new": the path of an import identifier
// (top two bits: 0 to 3 parts; parts at bits 20, 10 and 0, ten bits each)
// with the parts looked up as string constants of the prototype. "" when the
// path is empty or a part is no string constant.
std::string importPathName(std::uint32_t importId, const Proto& proto);

}  // namespace mordwyn::decompiler::bytecode
