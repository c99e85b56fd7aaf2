// Name rules from how the lines of a scope use a variable: the methods
// called on it, the fields read from it, how it is indexed, incremented,
// appended to, cancelled or spawned.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "decompiler/naming/name_candidate.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming {

// For a local: value is its declared or assigned right-hand side (empty for
// a bare declaration). Only the listed lines of [from, to) (ascending;
// every line that holds the variable) are read.
NameCandidate inferLocalUsageCandidateIndexed(const text::Lines& lines, std::size_t from, std::size_t to,
                                              std::string_view variable, std::string_view value, bool hasValue,
                                              const std::vector<std::size_t>& lineList);

// For a parameter (annotation: the text after ":" in the list, or empty)
// or the second variable of a generic for loop. Only the listed lines of
// [from, to) (ascending; every line that holds the variable) are read.
NameCandidate inferParamOrLoopVarUsage(const text::Lines& lines, const std::vector<std::size_t>& lineList,
                                       std::size_t from, std::size_t to, std::string_view variable,
                                       std::string_view annotation);

// The loop variable indexes the iterated table: next(iterator, variable) or
// [variable] in lines [from, to).
bool bodyUsesAsIndex(const text::Lines& lines, std::size_t from, std::size_t to, std::string_view variable,
                     std::string_view iterator);

}  // namespace mordwyn::decompiler::naming
