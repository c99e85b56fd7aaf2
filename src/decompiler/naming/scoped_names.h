// Scope operations of the semantic naming steps: picking a name that is
// free in a scope, and replacing a name inside a scope without touching
// redeclarations of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/naming/rename_session.h"
#include "decompiler/naming/visible_declarations.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

// The name occurs with no identifier character right before or after it.
bool hasWordBoundary(std::string_view line, std::string_view name);

// The base, or the base with the first free number appended, that collides
// with no name in use in lines [start, end) nor with a local, parameter or
// loop variable visible at the given indent from above start. Empty when
// the base is empty, reserved, no identifier or a generated register name
// of the session's prefix, and when too many names begin with the base.
std::string allocScopedName(std::string_view base, RenameSession& session, std::size_t start, std::size_t end,
                            std::size_t indent);

// Renames old to new in lines [from, to) of a scope whose declaration is
// at baseIndent. Deeper redeclarations of old (a local, a loop variable, a
// parameter) and a local function of the name at any depth keep their own
// uses; a deeper "local old = ..." still has its value, and the
// continuation lines of its statement, renamed, as they read the outer
// variable. Reads only the lines the word index lists for old
// when old is a generated name of the document's prefix.
void replaceInScope(text::LineDocument& document, std::size_t from, std::size_t to, std::size_t baseIndent,
                    std::string_view old, std::string_view replacement);

// The value of a same-level redeclaration "local old = value" at line i
// still reads the variable being renamed: renames the text after its first
// "=" and the statement's continuation lines.
void renameRedeclaringValue(text::LineDocument& document, std::size_t i, std::size_t indent, std::string_view old,
                            std::string_view replacement);

}  // namespace mordwyn::decompiler::naming
