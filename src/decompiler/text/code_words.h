// The lexical walk behind the identifier helpers: which words of a line are
// code, and which of those are field names or sit in parameter lists.
// Shared by the text passes and the indexes of the line document.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "decompiler/text/generated_names.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text::code_words {

// Byte classes, looked up: the walks test every byte of every line.
// 1: a digit; 2: a letter or "_"; 0: any other byte.
inline constexpr std::array<unsigned char, 256> wordByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') classes[static_cast<std::size_t>(c)] = 1;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') classes[static_cast<std::size_t>(c)] = 2;
  }
  return classes;
}();
// Bytes of code that only end what came before (operators, digits, brackets
// other than the ones the walk tracks): no string, comment, word, field or
// parameter list starts or ends at one.
inline constexpr std::array<bool, 256> plainCodeBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0; c < 256; ++c) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    constexpr std::string_view special = " \t\"`-.:{}()";
    plain[static_cast<std::size_t>(c)] = !word && special.find(static_cast<char>(c)) == std::string_view::npos;
  }
  return plain;
}();
inline bool isWordStart(unsigned char c) { return wordByteClasses[c] == 2; }
inline bool isWordByte(unsigned char c) { return wordByteClasses[c] != 0; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

struct CodeWord {
  std::size_t pos = 0;
  std::size_t len = 0;
  bool field = false;     // after a single "." or ":" (blanks skipped)
  bool inParams = false;  // inside a function's parameter list (only when tracked)
  char before = 0;        // the last code byte before the word, blanks skipped (0: none)
};

// Calls onWord(const CodeWord&) for each word in code, left to right; stops
// early when it returns true. Strings ("..." with backslash escapes, to the
// end of the line when unterminated), template literal text and comments
// hold no words; template interpolations are code and may nest.
//
// With trackParams, "function" followed (blanks, names, "." and ":" between)
// by "(" opens a parameter list that runs to its balancing ")"; its words are
// reported with inParams set.
template <class OnWord>
void forEachCodeWord(std::string_view line, bool trackParams, OnWord&& onWord) {
  const std::size_t n = line.size();
  std::vector<int> interps;  // brace depth of each open interpolation
  bool inTemplate = false;   // in a template's literal text
  bool field = false;
  bool fnPending = false;
  std::size_t paramDepth = 0;
  char before = 0;
  std::size_t i = 0;
  while (i < n) {
    const char c = line[i];
    if (inTemplate) {
      if (c == '\\') {
        i += 2;
      } else if (c == '`') {
        inTemplate = false;
        field = fnPending = false;
        before = '`';
        ++i;
      } else if (c == '{') {
        interps.push_back(0);
        inTemplate = false;
        field = fnPending = false;
        before = '{';
        ++i;
      } else {
        ++i;
      }
      continue;
    }
    // Blanks change no state: indentation is a large share of the bytes.
    if (isBlank(c)) {
      ++i;
      continue;
    }
    if (plainCodeBytes[static_cast<unsigned char>(c)]) {
      if (!(trackParams && paramDepth > 0)) fnPending = false;
      field = false;
      before = c;
      ++i;
      continue;
    }
    if (c == '"') {
      ++i;
      while (i < n && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      ++i;
      field = fnPending = false;
      before = '"';
      continue;
    }
    if (c == '`') {
      inTemplate = true;
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && line[i + 1] == '-') return;
    const auto u = static_cast<unsigned char>(c);
    if (isWordStart(u)) {
      std::size_t end = i + 1;
      while (end < n && isWordByte(static_cast<unsigned char>(line[end]))) ++end;
      const std::string_view word = line.substr(i, end - i);
      const bool inParams = trackParams && paramDepth > 0;
      if (!inParams && !field && trackParams && word == "function") {
        fnPending = true;
      } else if (onWord(CodeWord{i, end - i, field, inParams, before})) {
        return;
      }
      field = false;
      before = line[end - 1];
      i = end;
      continue;
    }
    if (c == '.' && i + 1 < n && line[i + 1] == '.') {
      while (i < n && line[i] == '.') ++i;
      field = fnPending = false;
      before = '.';
      continue;
    }
    // Braces balance interpolations whatever the parameter state.
    if (!interps.empty() && c == '{') {
      ++interps.back();
    } else if (!interps.empty() && c == '}') {
      if (interps.back() == 0) {
        interps.pop_back();
        inTemplate = true;
        field = fnPending = false;
        ++i;
        continue;
      }
      --interps.back();
    }
    if (trackParams && paramDepth > 0) {
      if (c == '(') ++paramDepth;
      if (c == ')') --paramDepth;
    } else if (trackParams && fnPending && c == '(') {
      paramDepth = 1;
      fnPending = false;
    } else if (!(isBlank(c) || c == '.' || c == ':')) {
      fnPending = false;
    }
    if (c == '.' || c == ':') {
      field = true;
    } else if (!isBlank(c)) {
      field = false;
    }
    if (!isBlank(c)) before = c;
    ++i;
  }
}

// Key of a table-constructor entry: "=" (not "==") follows, and the word
// opens an entry (after "{" or ",", or alone at the start of an indented
// line that ends with ",").
inline bool isConstructorKey(std::string_view line, const CodeWord& w) {
  std::size_t j = w.pos + w.len;
  while (j < line.size() && isBlank(line[j])) ++j;
  if (j >= line.size() || line[j] != '=' || (j + 1 < line.size() && line[j + 1] == '=')) return false;
  if (w.before == '{' || w.before == ',') return true;
  if (line.find_first_not_of(" \t") != w.pos) return false;
  if (line.empty() || line[0] != ' ') return false;
  const std::string_view trimmed = trimLineText(line);
  return !trimmed.empty() && trimmed.back() == ',';
}

// Calls onWord(std::string_view) for each word a rename must not produce
// that the line holds, left to right, repeats included: every word in code
// but field names, the generated register names of the prefix and
// table-constructor keys.
template <class OnWord>
void forEachReservedWord(std::string_view line, std::string_view prefix, OnWord&& onWord) {
  forEachCodeWord(line, false, [&](const CodeWord& w) {
    if (w.field) return false;
    const std::string_view word = line.substr(w.pos, w.len);
    // Most words do not start as the prefix does: no call for those.
    const bool generated = !prefix.empty() && word[0] == prefix[0] && isGeneratedRegName(word, prefix);
    if (generated || isConstructorKey(line, w)) return false;
    onWord(word);
    return false;
  });
}

}  // namespace mordwyn::decompiler::text::code_words
