// Text matchers for how a line uses a variable, behind the usage rules.
// Each is true when some occurrence in the line fits; a failed occurrence
// lets the scan go on after it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace mordwyn::decompiler::naming {

// callee "(" [ws] variable [ws] ")" (or "," with allowComma); with
// needBoundary the callee is not preceded by an identifier character.
bool matchCallSingleArg(std::string_view line, std::string_view callee, std::string_view variable, bool needBoundary,
                        bool allowComma);
// variable ":" method "(" with the variable at a word start.
bool matchVarColonMethod(std::string_view line, std::string_view variable,
                         std::span<const std::string_view> methods);
// variable "." field, the field ending at a non-identifier character.
bool matchVarDotField(std::string_view line, std::string_view variable, std::span<const std::string_view> fields);
// Hands the text of each variable[...] (brackets not nested, at least one
// character) to the visitor.
void forEachVarBracketExpr(std::string_view line, std::string_view variable,
                           const std::function<void(std::string_view)>& visitor);
// typeof(variable) == "Instance" (or ~=).
bool matchTypeofInstance(std::string_view line, std::string_view variable);
// name[variable] for an identifier name.
bool matchIdentBracketVar(std::string_view line, std::string_view variable);
// .Index = variable
bool matchIndexAssignVar(std::string_view line, std::string_view variable);
// TimeNow() / os.clock() / clock() + variable
bool matchTimeAddVar(std::string_view line, std::string_view variable);

}  // namespace mordwyn::decompiler::naming
