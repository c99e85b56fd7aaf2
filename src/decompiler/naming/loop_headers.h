// Reading the header line of a numeric or generic for loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mordwyn::decompiler {

struct forHeader {
  bool generic = false;
  std::vector<std::string> variables;  // trimmed, in order
  std::string range;                   // numeric: the text after "=", generic: the iterator; trimmed
};

// Reads the trimmed header "for a, b in E do" or else "for x = R do"; false
// when the text is neither.
bool parseForHeader(std::string_view trimmedText, forHeader& out);

}  // namespace mordwyn::decompiler
