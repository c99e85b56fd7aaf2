// The line shapes the two type passes read, compiled once and read-only
// afterwards. They run over bytes (Latin-1).
#pragma once

#include <memory>
#include <string_view>

#include <re2/re2.h>

namespace mordwyn::decompiler::naming::naming_detail {

struct TypePassPatterns {
  TypePassPatterns();
  // "local x", and "local x[: T] = value" (groups: indent, name, type, value).
  std::unique_ptr<RE2> bareLocal, valueLocal;
  // "local x[: T]" (groups: indent, name, type).
  std::unique_ptr<RE2> bareTypedLocal;
  // "[@native ]local function name(" (groups: indent, name).
  std::unique_ptr<RE2> localFunction;
};

const TypePassPatterns& typePassPatterns();

// The three assignment shapes, read by hand: they are tried on most lines
// of long scripts and their values run to the end of long lines.
enum class AssignShape { None, Plain, Compound, Multi };
struct AssignmentLine {
  AssignShape shape = AssignShape::None;
  std::string_view target;  // the name; for Multi the names as written ("a, b")
  std::string_view op;      // Compound's operator ("+=", "..=")
  std::string_view value;   // trimmed; may be empty when only blanks follow
};

// "x = value", "x op= value" or "a, b = values" after blanks or tabs, with
// blanks (\t\n\f\r and space) around the names and operators and a value
// of at least one byte; None for any other line.
AssignmentLine readAssignment(std::string_view line);

}  // namespace mordwyn::decompiler::naming::naming_detail
