// The compiler's own record of inlining: in a --text listing, every copy of
// an inlined body is preceded by "REMARK inlining succeeded" in the listing
// of the function it was copied into.
#pragma once

#include <map>
#include <sstream>
#include <string>

namespace mordwyn::testing {

// Prototype index -> number of inlined copies in its code.
inline std::map<int, int> inlinedCopiesByFunction(const std::string& listing) {
  std::map<int, int> out;
  std::istringstream in(listing);
  std::string line;
  int current = -1;
  while (std::getline(in, line)) {
    if (line.rfind("Function ", 0) == 0) {
      current = std::atoi(line.c_str() + 9);
    } else if (current >= 0 && line.find("REMARK inlining succeeded") != std::string::npos) {
      ++out[current];
    }
  }
  return out;
}

}  // namespace mordwyn::testing
