// The parameter-list rewriting behind stripParameters, with the names handed
// to a callback as views, for scanners that must not build sets per line.
// Internal to the text toolkit.
#pragma once

#include <string>
#include <string_view>

#include "decompiler/text/line_model.h"
#include "decompiler/text/top_level_commas.h"

namespace mordwyn::decompiler::text::detail {

bool isIdentByte(unsigned char c);

// Calls add(name) for each parameter name of a list's inner text.
template <class Add>
void forEachParamName(std::string_view text, Add&& add) {
  auto piece = [&](std::string_view p) {
    p = trimLineText(p);
    if (std::size_t colon = p.find(':'); colon != std::string_view::npos) p = trimLineText(p.substr(0, colon));
    if (p.empty()) return;
    const auto first = static_cast<unsigned char>(p[0]);
    if (!(isIdentByte(first) && !(first >= '0' && first <= '9'))) return;
    for (char c : p)
      if (!isIdentByte(static_cast<unsigned char>(c))) return;
    add(p);
  };
  forEachTopLevelPiece(text, piece);
}

// Rewrites the already masked text of a line that contains "function" into
// `out`, emptying each parameter list; the inner texts (views into `masked`)
// go to onList.
template <class OnList>
void stripParameterLists(std::string_view masked, std::string& out, OnList&& onList) {
  out.clear();
  out.reserve(masked.size());
  constexpr std::string_view kw = "function";
  const std::size_t n = masked.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t at = masked.find(kw, i);
    if (at == std::string_view::npos) break;
    const std::size_t after = at + kw.size();
    const bool wordStart = at == 0 || !isIdentByte(static_cast<unsigned char>(masked[at - 1]));
    const bool wordEnd = after >= n || !isIdentByte(static_cast<unsigned char>(masked[after]));
    if (!wordStart || !wordEnd) {
      out.append(masked, i, after - i);
      i = after;
      continue;
    }
    std::size_t j = after;
    while (j < n && (masked[j] == ' ' || masked[j] == '\t')) ++j;
    const std::size_t nameStart = j;
    while (j < n && (isIdentByte(static_cast<unsigned char>(masked[j])) || masked[j] == '.' || masked[j] == ':')) ++j;
    const std::string_view name = masked.substr(nameStart, j - nameStart);
    while (j < n && (masked[j] == ' ' || masked[j] == '\t')) ++j;
    std::size_t close = std::string_view::npos;
    if (j < n && masked[j] == '(') {
      int depth = 0;
      for (std::size_t k = j; k < n; ++k) {
        if (masked[k] == '(') {
          ++depth;
        } else if (masked[k] == ')' && --depth == 0) {
          close = k;
          break;
        }
      }
    }
    if (close == std::string_view::npos) {
      out.append(masked, i, after - i);
      i = after;
      continue;
    }
    out.append(masked, i, at - i);
    out += kw;
    if (!name.empty()) {
      out += ' ';
      out += name;
    }
    out += "()";
    onList(masked.substr(j + 1, close - j - 1));
    i = close + 1;
  }
  if (i < n) out.append(masked, i, n - i);
}

}  // namespace mordwyn::decompiler::text::detail
