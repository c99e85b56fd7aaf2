// The line shapes the two type passes read, compiled once and read-only
// afterwards. They run over bytes (Latin-1).
#pragma once

#include <memory>
#include <string_view>

#include <re2/re2.h>

namespace mordwyn::decompiler::naming_detail {

struct TypePassPatterns {
  TypePassPatterns();
  // "local x", and "local x[: T] = value" (groups: indent, name, type, value).
  std::unique_ptr<RE2> bareLocal, valueLocal;
  // "local x[: T]" (groups: indent, name, type).
  std::unique_ptr<RE2> bareTypedLocal;
  // "[@native ]local function name(" (groups: indent, name).
  std::unique_ptr<RE2> localFunction;
  // "x = value", "x op= value", "a, b = values".
  std::unique_ptr<RE2> assignment, compoundAssignment, multiAssignment;
};

const TypePassPatterns& typePassPatterns();

// Whether the line can match any of the three assignment shapes: a name
// after the indent, then (after blanks) "=", an operator's first byte or
// ",". Most lines of long scripts fail here, before any pattern runs.
inline bool mayBeAssignment(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  auto word = [](char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
  };
  if (i >= line.size() || !word(line[i], true)) return false;
  while (i < line.size() && word(line[i], false)) ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\f' || line[i] == '\r'))
    ++i;
  return i < line.size() && std::string_view("=+-*/%^.,").find(line[i]) != std::string_view::npos;
}

}  // namespace mordwyn::decompiler::naming_detail
