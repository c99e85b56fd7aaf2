// Small line readers shared by the semantic naming steps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/top_level_commas.h"

namespace mordwyn::decompiler::naming::naming_detail {

inline bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
using text::startsWith;
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The line without its indent and trailing white space; the indent's
// spaces are skipped bytewise first, as lines may be deeply indented.
inline std::string_view trimmedLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  return text::trimLineText(line.substr(i));
}

// Line li assigns reg and nothing else: "reg = value".
inline bool assignsAlone(const text::LineDocument& document, std::size_t li, std::string_view reg) {
  return document.statement(li).isAssignment() && document.soleName(li) == reg;
}

// The text with ASCII capitals made small.
inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Rebuilds a line as its indent followed by new text.
inline std::string withIndent(std::size_t indent, std::string_view text) {
  std::string out(indent, ' ');
  out += text;
  return out;
}

// The pieces joined by ", ", as a parameter list or loop variables read.
inline std::string joinPieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += ", ";
    out += pieces[k];
  }
  return out;
}

// The line with the header's parameter list replaced by the pieces.
inline std::string withParams(std::string_view line, const text::FunctionHeader& header,
                              const std::vector<std::string>& pieces) {
  std::string out(line.substr(0, header.open + 1));
  out += joinPieces(pieces);
  out += line.substr(header.close);
  return out;
}

// Plain comma split, each piece trimmed.
inline std::vector<std::string_view> splitCommas(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text::trimLineText(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

// The index of the ")" closing the "(" at open, counting parentheses only,
// or npos.
inline std::size_t matchingParen(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t k = open; k < text.size(); ++k) {
    if (text[k] == '(') {
      ++depth;
    } else if (text[k] == ')' && --depth == 0) {
      return k;
    }
  }
  return std::string_view::npos;
}

// Calls visit(line index) for the lines of [from, to) that a variable may
// occur in: the listed ones (ascending) when a list is given, else all.
// Stops early, returning false, when visit returns false.
template <class Visit>
bool visitLines(const std::vector<std::size_t>* list, std::size_t from, std::size_t to, Visit&& visit) {
  if (list == nullptr) {
    for (std::size_t li = from; li < to; ++li)
      if (!visit(li)) return false;
    return true;
  }
  auto it = std::lower_bound(list->begin(), list->end(), from);
  for (; it != list->end() && *it < to; ++it)
    if (!visit(*it)) return false;
  return true;
}

inline bool isIdentByteAt(std::string_view text, std::size_t i) {
  return i < text.size() && bytecode::isIdentChar(static_cast<unsigned char>(text[i]));
}

}  // namespace mordwyn::decompiler::naming::naming_detail
