// Identifiers made from program text: a name's leading capitals lowered, a
// variable name suggested by an assignment's right-hand side, and a script
// instance's name cleaned into an identifier.
#pragma once

#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace mordwyn::decompiler::text {

// The leading upper-case letters lowered, except that of two or more
// followed by more text the last stays: Part -> part, UIList -> uiList,
// UI -> ui, CFrame -> cFrame.
std::string lowerCamel(std::string_view name);

// A variable name for the value of a Luau expression (a fetched service, a
// required module, a created instance, a found child, a connection ...), or
// "" when nothing suggests one. Reserved words are not filtered.
std::string inferNameFromRHS(std::string_view expression);

// The two Instance.new patterns of inferNameFromRHS, for passes that look
// for created instances themselves (first group: the class name; the
// choice pattern has the class of each branch in groups 1 and 2).
const re2::RE2& instanceNewPattern();
const re2::RE2& instanceNewChoicePattern();

// The script's name as a usable Luau identifier, or "".
std::string sanitizeScriptName(std::string_view name);

}  // namespace mordwyn::decompiler::text
