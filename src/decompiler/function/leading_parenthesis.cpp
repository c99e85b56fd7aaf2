#include "decompiler/function/leading_parenthesis.h"

namespace mordwyn::decompiler {

void separateLeadingParenthesis(Lines& lines) {
  for (std::string& line : lines) {
    if (isLineSentinel(line)) continue;
    if (!line.empty() && line[0] == '(') line = ";" + line;
    return;
  }
}

}  // namespace mordwyn::decompiler
