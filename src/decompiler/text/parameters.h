// The parameter-list rewriting behind stripParameters, with the names handed
// to a callback as views, for scanners that must not build sets per line.
// Internal to the text toolkit.
#pragma once

#include <string>
#include <string_view>

#include "decompiler/text/function_header.h"

namespace mordwyn::decompiler::text::detail {

// Rewrites the already masked text of a line that contains "function" into
// `out`, emptying each header's parameter list (the header written
// "function name()"); the inner texts (views into `masked`) go to onList.
template <class OnList>
void stripParameterLists(std::string_view masked, std::string& out, OnList&& onList) {
  out.clear();
  out.reserve(masked.size());
  std::size_t i = 0;
  forEachFunctionHeader(masked, [&](const FunctionHeader& h) {
    out.append(masked, i, h.keyword - i);
    out += "function";
    if (h.nameEnd > h.nameBegin) {
      out += ' ';
      out += h.name(masked);
    }
    out += "()";
    onList(h.params(masked));
    i = h.close + 1;
  });
  if (i < masked.size()) out.append(masked, i, masked.size() - i);
}

}  // namespace mordwyn::decompiler::text::detail
