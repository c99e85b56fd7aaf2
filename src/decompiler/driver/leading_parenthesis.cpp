/*
 * Separates a statement from the text placed before it by changing at most one line, the first
 * that is not a marker.
 */
#include "decompiler/driver/leading_parenthesis.h"

namespace mordwyn::decompiler::driver {

void separateLeadingParenthesis(text::Lines& lines) {
  for (std::string& line : lines) {
    if (text::isLineSentinel(line)) continue;
    if (!line.empty() && line[0] == '(') line = ";" + line;
    return;
  }
}

}  // namespace mordwyn::decompiler::driver
