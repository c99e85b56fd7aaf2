// Whole-script rules of script-mode renaming: the register a module script
// returns, a table named after the field it is stored under, and functions
// defined with a dot on a class table turned into methods.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <string_view>
#include <vector>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

struct ModuleReturn {
  std::ptrdiff_t line = -1;  // the line that ties the register to the return; -1 when none
  std::string reg;
};
// The register the script's last line returns, directly or through a
// constructor call `r.new(...)` (also one standing just above a `return {}`
// or `return nil`).
ModuleReturn findModuleReturn(const text::LineDocument& document, std::string_view prefix);

struct ConstructorCall {
  std::string reg;
  bool matched = false;
};
// The whole text is `r.new(...)` or `r:new(...)` on a generated register.
ConstructorCall matchConstructorCall(std::string_view text, std::string_view prefix);

// The name of the one field (`t.k = r`, `{k = r}`) that register r is stored
// under in lines [start, end), lowerCamel-cased; "" when none or several.
std::string inferTableFieldAlias(const text::Lines& lines, std::size_t start, std::size_t end, std::string_view reg,
                                 std::string_view prefix);
// The same over the listed lines only (in order), for callers that know
// which lines mention the register.
std::string inferTableFieldAliasOn(const text::Lines& lines, const std::vector<std::size_t>& candidates,
                                   std::string_view reg, std::string_view prefix);

// The class tables: the names T of the lines "T.__index = T".
std::unordered_set<std::string> classTables(const text::Lines& lines);

// `function T.m(r0, ...)` on a class table T (`T.__index = T`) becomes
// `function T:m(...)` with the receiver read as self. Nothing changes when the
// script already uses the name self (selfReserved: the renaming's reserved
// names hold it). The document's prefix is the register prefix.
void convertClassMethods(text::LineDocument& document, bool selfReserved);

}  // namespace mordwyn::decompiler::naming
