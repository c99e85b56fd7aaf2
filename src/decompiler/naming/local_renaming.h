// Renaming locals that still bear generated register names: assignments
// that start a new, unrelated value become declarations with a meaningful
// name, and existing declarations are renamed by the best candidate of the
// value, usage and call-site rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/naming/rename_session.h"
#include "decompiler/naming/signature_index.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming {

// Both steps rename in place and report whether they changed a line.
bool promoteDeadSemanticAssigns(RenameSession& session);
bool renameLocalsByUsage(RenameSession& session, const FuncSignatures& signatures);
// The same, reading the calls through an index kept over the rounds.
bool renameLocalsByUsage(RenameSession& session, KnownCallLines& calls);
// One step on its own lines (for tests).
bool promoteDeadSemanticAssigns(text::Lines& lines, std::string_view prefix);
bool renameLocalsByUsage(text::Lines& lines, std::string_view prefix, const FuncSignatures& signatures);

// Whether "r = v" at line i inside a nested block may become a new local
// although r was declared in an enclosing block.
bool canPromoteInnerDeadRegAssign(RenameSession& session, std::size_t i, std::size_t indent, std::string_view reg,
                                  std::string_view value);

// Whether the nearest earlier "local r = ..." at this level holds a value
// that suggests the same name.
bool hasMatchingSameDepthDecl(const text::LineDocument& document, std::size_t i, std::size_t indent, std::string_view reg,
                              std::string_view name);

struct EffectiveScopeEnd {
  std::size_t end = 0;
  // The scope ends at a same-level "local reg ..." whose value still reads
  // the variable being renamed.
  bool redeclaration = false;
};

// Where the scope of a register local ends early: at a same-level
// redeclaration, or at a same-level assignment that starts an unrelated
// value and may become a new local.
EffectiveScopeEnd findEffectiveScopeEnd(RenameSession& session, std::size_t from, std::size_t to, std::size_t indent,
                                        std::string_view reg, std::string_view candidateName);

}  // namespace mordwyn::decompiler::naming
