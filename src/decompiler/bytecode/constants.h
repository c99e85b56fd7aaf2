// ReadConstant: one entry of a prototype's constant table.
#pragma once

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/reader.h"

namespace mordwyn::decompiler::bytecode {

// Reads the tag byte and its payload; bad tags and payloads fail the parse.
Result<Constant> readConstant(Reader& r, const StringTable& strings);

}  // namespace mordwyn::decompiler::bytecode
