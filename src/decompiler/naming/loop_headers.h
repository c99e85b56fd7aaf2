// Reading the header line of a numeric or generic for loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mordwyn::decompiler::naming {

struct ForHeader {
  bool generic = false;
  std::vector<std::string> variables;  // trimmed, in order
  std::string range;                   // numeric: the text after "=", generic: the iterator; trimmed
};

// Reads the trimmed header "for a, b in E do" or else "for x = R do"; false
// when the text is neither.
bool parseForHeader(std::string_view trimmedText, ForHeader& out);

// The variables and the kind of the for loop a trimmed line starts, also
// when its header goes on over the next lines ("for i = 1, #{"), where
// parseForHeader sees no header; the range is left empty. False when the
// line starts no for loop. Read by forHeaderNames (for_header.h).
bool forLineVariables(std::string_view trimmedText, ForHeader& out);

}  // namespace mordwyn::decompiler::naming
