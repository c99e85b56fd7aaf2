#include <vector>

#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

void maskStringLiteralsInto(std::string_view line, std::string& out) {
  out.clear();
  out.reserve(line.size());
  // One entry per open backtick string: 0 while in its text, otherwise the
  // brace depth of the interpolation being copied.
  std::vector<int> templates;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = line[i];
    if (!templates.empty() && templates.back() == 0) {
      // Text of a backtick string: dropped, up to an interpolation or the end.
      if (c == '\\') {
        i += 2;
      } else if (c == '`') {
        templates.pop_back();
        ++i;
      } else if (c == '{') {
        templates.back() = 1;
        out += '{';
        ++i;
      } else {
        ++i;
      }
      continue;
    }
    // Code, at the top level or inside an interpolation.
    if (c == '"') {
      out += "\"\"";
      ++i;
      while (i < n && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      ++i;  // the closing quote, or past the end
    } else if (c == '`') {
      out += "\"\"";
      templates.push_back(0);
      ++i;
    } else {
      if (!templates.empty()) {
        if (c == '{') ++templates.back();
        else if (c == '}') --templates.back();  // reaching 0 resumes the string's text
      }
      out += c;
      ++i;
    }
  }
}

std::string maskStringLiterals(std::string_view line) {
  if (!hasStringLiteral(line)) return std::string(line);
  std::string out;
  maskStringLiteralsInto(line, out);
  return out;
}

}  // namespace mordwyn::decompiler::text
