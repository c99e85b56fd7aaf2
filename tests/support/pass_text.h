// Writing pass inputs as one text and reading pass outputs back as one.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::testing {

// The text split at line feeds (a trailing line feed gives no empty line).
inline decompiler::text::Lines splitLines(std::string_view text) {
  decompiler::text::Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::string joinLines(const decompiler::text::Lines& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// The lines through a pass that edits a document, whose word index lists
// the prefix's generated names.
template <class Pass>
decompiler::text::Lines throughDocument(decompiler::text::Lines lines, std::string_view prefix, Pass&& pass) {
  decompiler::text::LineDocument document(std::move(lines), prefix);
  pass(document);
  return document.take();
}

}  // namespace mordwyn::testing
