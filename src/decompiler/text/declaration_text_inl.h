// The template of declaration_text.h.
#pragma once

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text {

template <class F>
void forEachLocalDeclared(std::string_view line, F&& f) {
  const std::string_view rest = stripNativeAttr(line).rest;
  if (!rest.starts_with("local ") || rest.starts_with("local function ")) return;
  std::string_view names = rest.substr(6);
  names = names.substr(0, names.find('='));
  // For "local a: number, b = 1" the list is "a: number, b ", and f gets "a", then "b". At the
  // last piece comma is npos, so substr takes all that remains.
  while (true) {
    const std::size_t comma = names.find(',');
    std::string_view piece = trimLineText(names.substr(0, comma));
    piece = trimLineText(piece.substr(0, piece.find(':')));
    f(piece);
    if (comma == std::string_view::npos) return;
    names.remove_prefix(comma + 1);
  }
}

}  // namespace mordwyn::decompiler::text
