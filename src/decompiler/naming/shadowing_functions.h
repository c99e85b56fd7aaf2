// Renaming a line around the functions written on it whose parameters
// redeclare the name: their lists and their bodies on the line keep it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mordwyn::decompiler::naming {

// The line with every use of oldName outside such functions renamed. The
// name of a function statement (`function t.f(t)`) is outside its own
// parameters; a function whose body goes on below keeps the rest of the line.
std::string renameOutsideShadowingFunctions(std::string_view line, std::string_view oldName, std::string_view newName);

// The same for the line's text from byte `at` on (a local's value, a loop's
// range); the line as it is when `at` is past its end.
std::string renameOutsideShadowingFunctionsFrom(std::string_view line, std::size_t at, std::string_view oldName,
                                                std::string_view newName);

}  // namespace mordwyn::decompiler::naming
