// Removing the temporaries the statement emitter leaves behind: a local
// declared on one line and set on the next, a register declared alone and
// then filled by a multiple assignment, a temporary returned at once, a
// literal or local copied into a register for one use, and value snapshots
// of locals that never change.
//
// Every pass edits the script's document, whose prefix is the register-name
// prefix; marker lines pass through untouched. None fails.
#pragma once

#include <string_view>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::passes {

// The whole pass over the main function's lines. hasLineInfo: some function
// of the bytecode has a line table.
void eliminateTempVars(text::LineDocument& document, bool hasLineInfo);
// The same on lines of their own (tests, benchmarks).
text::Lines eliminateTempVars(text::Lines lines, std::string_view prefix, bool hasLineInfo);

// `local x` (or `local x = nil`) followed by `x = v` becomes `local x = v`.
void collapseAdjacentNilInit(text::LineDocument& document);
// `local b` followed by `a, b = v`, where a's earlier value is dead, becomes
// `local a, b = v`.
void collapseDeadMultiAssignInit(text::LineDocument& document);
// `local t = v` followed by `return t` becomes `return v` when v is one value.
void collapseImmediateReturnTemp(text::LineDocument& document);
// Whether v yields exactly one value, so `return v` equals returning a copy.
bool isNonExpandingExpr(std::string_view v);

// A register temporary holding a literal or a visible local, used once on
// the next line, is put into that line.
void inlineSingleUsePureTemps(text::LineDocument& document);
// A value snapshot `local rN_K = x` of a local x that never changes is
// replaced by x itself.
void collapseImmutableValSnapshots(text::LineDocument& document);

// nil, true, false, a plain decimal number (an optional minus sign) or a
// double-quoted string literal.
bool isPureSimpleLiteral(std::string_view v);
// Whether line li declares `name`: a local, a local function, a loop
// variable or a parameter.
bool lineDeclaresIdent(const text::LineDocument& document, std::size_t li, std::string_view name);

}  // namespace mordwyn::decompiler::passes
