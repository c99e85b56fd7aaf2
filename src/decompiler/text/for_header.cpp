#include "decompiler/text/for_header.h"

#include <algorithm>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/quoted_literal_scan.h"

namespace mordwyn::decompiler::text {

namespace {

bool isNameByte(char c) { return bytecode::isIdentChar(static_cast<unsigned char>(c)); }
bool isNameStart(char c) { return isNameByte(c) && !(c >= '0' && c <= '9'); }

std::size_t skipBlanks(std::string_view t, std::size_t i) {
  while (i < t.size() && isAsciiSpace(t[i])) ++i;
  return i;
}

std::size_t nameEnd(std::string_view t, std::size_t i) {
  while (i < t.size() && isNameByte(t[i])) ++i;
  return i;
}

// Whether the word "in" stands at i (the caller starts i at a word's start).
bool inWordAt(std::string_view t, std::size_t i) {
  return t.compare(i, 2, "in") == 0 && (i + 2 == t.size() || !isNameByte(t[i + 2]));
}

// Past a type annotation from i (after its ":"): to the first ",", "=" or
// word "in" outside brackets and string singletons. Types may hold commas
// ("{[string]: number}", "Map<K, V>", "(a, b) -> c") but never "=".
std::size_t annotationEnd(std::string_view t, std::size_t i) {
  std::size_t depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      i = skipQuotedLiteral(t, i);
      continue;
    }
    if (isNameByte(c)) {
      if (depth == 0 && inWordAt(t, i)) return i;
      i = nameEnd(t, i);
      continue;
    }
    if (c == '(' || c == '{' || c == '[' || c == '<') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']' || (c == '>' && (i == 0 || t[i - 1] != '-'))) {
      if (depth > 0) --depth;
    } else if (depth == 0 && (c == ',' || c == '=')) {
      return i;
    }
    ++i;
  }
  return i;
}

bool noHeader(ForHeader& out) {
  out.form = ForForm::none;
  out.variables.clear();
  out.annotated = false;
  return false;
}

}  // namespace

bool readForHeader(std::string_view t, ForHeader& out) {
  out.variables.clear();
  out.annotated = false;
  out.range = {};
  out.closed = false;
  out.form = ForForm::none;
  if (t.size() < 4 || t.compare(0, 3, "for") != 0 || !isAsciiSpace(t[3])) return false;
  std::size_t i = 4;
  ForForm form = ForForm::none;
  while (form == ForForm::none) {
    i = skipBlanks(t, i);
    if (i >= t.size() || !isNameStart(t[i])) return noHeader(out);
    const std::size_t start = i;
    i = nameEnd(t, i);
    out.variables.push_back(t.substr(start, i - start));
    i = skipBlanks(t, i);
    if (i < t.size() && t[i] == ':') {
      out.annotated = true;
      i = annotationEnd(t, i + 1);
    }
    if (i >= t.size()) return noHeader(out);
    if (t[i] == ',') {
      ++i;
    } else if (t[i] == '=' && (i + 1 == t.size() || t[i + 1] != '=')) {
      form = ForForm::numeric;
      ++i;
    } else if (inWordAt(t, i)) {
      form = ForForm::generic;
      i += 2;
    } else {
      return noHeader(out);
    }
  }
  // A numeric loop counts with exactly one variable.
  if (form == ForForm::numeric && out.variables.size() != 1) return noHeader(out);
  // The range as a view into the text, also when empty: callers take its
  // offset in the line.
  const std::size_t start = skipBlanks(t, i);
  std::size_t end = t.size();
  while (end > start && isAsciiSpace(t[end - 1])) --end;
  if (end - start > 2 && t.compare(end - 2, 2, "do") == 0 && !isNameByte(t[end - 3])) {
    out.closed = true;
    end -= 2;
    while (end > start && isAsciiSpace(t[end - 1])) --end;
  }
  out.range = t.substr(start, end - start);
  out.form = form;
  return true;
}

bool forHeaderBinds(std::string_view trimmed, std::string_view name) {
  ForHeader header;
  return readForHeader(trimmed, header) &&
         std::find(header.variables.begin(), header.variables.end(), name) != header.variables.end();
}

std::size_t forSeparatorToken(const std::vector<std::string_view>& tokens, std::size_t first) {
  std::size_t sep = first + 1;
  while (sep < tokens.size() && tokens[sep] != "=" && tokens[sep] != "in") ++sep;
  return std::min(sep, tokens.size());
}

}  // namespace mordwyn::decompiler::text
