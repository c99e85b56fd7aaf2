// Name rules that read evidence other than the variable's own uses: the
// value assigned to it, the parameters of the script's functions it is
// passed to, the entries of the table constructor it holds, the factory
// function returning it and the record fields it is stored into.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/naming/name_candidate.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

// Function name (dotted for module functions) -> parameter names in order,
// annotations cut off. A function without parameters has one empty name.
using FuncSignatures = std::unordered_map<std::string, std::vector<std::string>, text::TextHash, std::equal_to<>>;

// The name the value of an assignment suggests ("now" for os.clock(), ...).
NameCandidate inferRHSExprCandidate(std::string_view value);

// text is exactly name(...) with the parenthesis after the name closed by
// the last character.
bool isSingleCallExpr(std::string_view text, std::string_view name);

FuncSignatures buildFuncSignatures(const text::Lines& lines);

// The parameter name that every call in lines [from, to) passing the
// variable as a whole argument agrees on, trailing digits cut. Only the
// listed lines (ascending; every line that holds the variable) are read.
NameCandidate inferFromCallSites(const text::Lines& lines, const std::vector<std::size_t>& lineList, std::size_t from,
                                 std::size_t to, std::string_view variable, std::string_view prefix,
                                 const FuncSignatures& signatures);

// "classNames" for "local v = {" at line d whose entries, up to the closing
// line before h, are two or more quoted Roblox class names.
NameCandidate inferMultilineTableCandidate(const text::LineDocument& document, std::size_t d, std::size_t h);

// A table built in a function named like a factory ("function M.newButton(")
// and returned from it is named after what the factory makes.
// The function is the header nearest above line d indented less than it.
NameCandidate inferFactoryReturnVarName(const text::LineDocument& document, std::size_t d, std::size_t end,
                                        std::size_t indent, std::string_view variable);

// The one field name, lower-camel-cased, under which lines [from, to) store
// the variable; empty when there is none or they disagree.
std::string inferRecordFieldAlias(const text::LineDocument& document, std::size_t from, std::size_t to,
                                  std::string_view variable, std::string_view prefix);

}  // namespace mordwyn::decompiler::naming
