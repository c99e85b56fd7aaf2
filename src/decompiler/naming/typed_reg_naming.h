// Typed register naming: locals, parameters and local functions that still
// bear generated register names ("r12") are named after their types
// ("num0", "str1", "part0", "func2", "keyCode0"), declaration and uses
// within the variable's scope, inner declarations of the same name kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/types/inferred_type.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::naming {

// The last naming pass over the whole script, on its document (whose prefix
// is the register prefix; without one nothing is renamed). Runs without a
// detector too (literal, arithmetic, builtin and declared types still name
// registers).
void renameTypedRegisters(text::LineDocument& document, const types::ExternalTypeDetector* detector);
// The same on lines of their own (tests, benchmarks).
text::Lines renameTypedRegisters(text::Lines lines, std::string_view prefix, const types::ExternalTypeDetector* detector);

// "num", "str", "part", "keyCode" ...; "" for none, nil and any.
std::string typeNamePrefix(const types::InferredType& type);
std::string namedTypePrefix(std::string_view name);

// The type prefix followed by the first number (after "_" where the prefix
// ends in a digit or would read as a register name) that no name visible
// at the declaration or used in [start, end) holds; "" when none can be made.
std::string allocTypedRegName(std::string_view typePrefix, const text::LineDocument& document, std::size_t start,
                              std::size_t end, std::ptrdiff_t indent, bool isParam, std::string_view registerPrefix);

}  // namespace mordwyn::decompiler::naming
