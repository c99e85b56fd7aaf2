// The line shapes the two type passes read, compiled once and read-only
// afterwards. They run over bytes (Latin-1).
#pragma once

#include <memory>

#include <re2/re2.h>

namespace mordwyn::decompiler::naming_detail {

struct TypePassPatterns {
  TypePassPatterns();
  // "function name(params)" headers anywhere in a line; group 1 the parameters.
  std::unique_ptr<RE2> funcParams;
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

}  // namespace mordwyn::decompiler::naming_detail
