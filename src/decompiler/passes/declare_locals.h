// Where the generated locals of an emitted body are declared: before the
// outermost statement that holds a name's first free use, inside that
// statement when it assigns exactly names declared there ("local r3 = ..."),
// and bare declarations that come from one source line merged onto one line.
//
// All operations are pure: they take the block's lines (statements at
// column 0, nested blocks four spaces deeper, marker lines among them) and
// return new ones, or the input unchanged when nothing applies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

using text::LoadNilLines;

// Declares each name of the set that the lines use freely, then merges bare
// declarations of one exact-mode source line (groupExactSameLineBareLocals).
text::Lines declareLocals(text::Lines lines, const text::TextSet& names);
// The same, its scans reusing the caller's lists.
text::Lines declareLocals(text::Lines lines, const text::TextSet& names, text::MentionBuffers& buffers);

struct LocalAssignRewrite {
  std::vector<std::string> absorbed;  // the names the statement now declares, in statement order
  text::Lines lines;                        // the extent with its first line rewritten
  bool ok = false;
};
// Turns a statement's extent (its first line and continuation lines) that
// assigns only names of the set into a local declaration of them, unless its
// value reads one of them.
LocalAssignRewrite rewriteLocalAssign(const text::Lines& extent, const text::TextSet& names);

struct BareLocalDecl {
  std::string_view indent;     // the leading spaces
  std::string_view namesText;  // after "local ", trimmed
  std::string_view firstName;
  bool ok = false;
};
// "local a, b, c" right after the line's indent of spaces, with plain
// identifiers and nothing else (no value, no annotation): the statement
// record's bareLocalNames.
BareLocalDecl bareLocalAt(std::string_view line);

// In exact mode: consecutive tag + bare declaration pairs of the same source
// line and indent become that tag and one declaration.
text::Lines groupExactSameLineBareLocals(text::Lines lines);

// In normal mode: consecutive bare declarations at the same indent whose
// first names come from LOADNILs of the same source line become one.
text::Lines groupLoadNilSameLineBareLocals(text::Lines lines, const LoadNilLines& firstLoadNilLine);

}  // namespace mordwyn::decompiler::passes
