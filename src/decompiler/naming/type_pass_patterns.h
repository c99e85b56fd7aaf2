// The line shapes the two type passes read, over bytes.
#pragma once

#include <string_view>

namespace mordwyn::decompiler::naming::naming_detail {

// Local declarations, read by hand: blanks are \t\n\f\r and space, names
// are [A-Za-z_][A-Za-z0-9_]*, and a line starts with spaces or tabs then
// "local " and the name. A type or value starts past the blanks after its
// ':' or '=' and a type ends before the blanks ahead of its '=', except
// that neither is left empty: one of all blanks keeps its last blank.
// Callers trim.
struct LocalDeclaration {
  std::string_view name;
  std::string_view type;   // empty without an annotation
  std::string_view value;  // empty for a declaration without one
};

// "local x", nothing after the name.
bool readBareLocal(std::string_view line, LocalDeclaration& out);
// "local x[: T] = value": T holds no '=', and at least one byte follows the '='.
bool readValueLocal(std::string_view line, LocalDeclaration& out);
// "local x[: T]", T running to the end of the line.
bool readBareTypedLocal(std::string_view line, LocalDeclaration& out);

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
