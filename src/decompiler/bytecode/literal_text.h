// Luau text of string literals, field accesses and numbers.
//
// Every emitted string constant, number constant and field access goes
// through these, so their exact output is part of the emitted source.
#pragma once

#include <string>
#include <string_view>

namespace mordwyn::decompiler::bytecode {

// The bytes as a double-quoted Luau string literal that reads back to the
// same bytes: \t \n \r \" \\ escapes, other control bytes and 0x7F..0xFF as
// three-digit decimal escapes, everything else as itself.
std::string quoteBytes(std::string_view bytes);

// ".key" when the key is a usable name, else "[" + quoted key + "]".
std::string formatFieldSuffix(std::string_view key);

// The Luau text of a number: (0/0), (1/0), (-1/0), -0.0, the pi forms,
// integers below 1e15, shortest round-trip decimals, or exponent form.
std::string numberLiteral(double value);

}  // namespace mordwyn::decompiler::bytecode
