/*
 * Puts ";" before a first non-sentinel line that opens with "(", which could otherwise parse as a
 * call continuing the statement above.
 */
#include "decompiler/function/leading_parenthesis.h"

namespace mordwyn::decompiler::function {

void separateLeadingParenthesis(text::Lines& lines) {
  for (std::string& line : lines) {
    if (text::isLineSentinel(line)) continue;
    if (!line.empty() && line[0] == '(') line = ";" + line;
    return;
  }
}

}  // namespace mordwyn::decompiler::function
