// Finding the calls of a line by their callee names, for the naming rules
// that look a callee up among the script's own functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/bytecode/identifier.h"

namespace mordwyn::decompiler::naming {

namespace callee_scan_detail {
inline bool isWordByte(char c) { return bytecode::isIdentChar(static_cast<unsigned char>(c)); }
inline bool startsName(char c) { return isWordByte(c) && !(c >= '0' && c <= '9'); }
}  // namespace callee_scan_detail

// Visits each call "name(" or "a.b.c(" of the line from left to right, as
// the pattern \b(NAME(?:\.NAME)*)\( finds them one after another: at each
// word start, the longest dotted name there is a callee when "(" follows
// it, and the next search starts after that "(". visit(callee, open) gets
// the callee as a view into the line and the index of its "("; the scan
// stops when it returns false, and then returns false.
template <class Visit>
bool forEachCallee(std::string_view line, Visit&& visit) {
  using namespace callee_scan_detail;
  for (std::size_t p = 0; p < line.size(); ++p) {
    if (!startsName(line[p]) || (p > 0 && isWordByte(line[p - 1]))) continue;
    std::size_t end = p + 1;
    while (end < line.size() && isWordByte(line[end])) ++end;
    while (end + 1 < line.size() && line[end] == '.' && startsName(line[end + 1])) {
      end += 2;
      while (end < line.size() && isWordByte(line[end])) ++end;
    }
    if (end >= line.size() || line[end] != '(') continue;
    if (!visit(line.substr(p, end - p), end)) return false;
    p = end;
  }
  return true;
}

}  // namespace mordwyn::decompiler::naming
