/*
 * Writes one assignment as Luau text, trying a function statement first, then a compound
 * assignment, then the plain form. isDottedPath decides whether a target that is not a global can
 * still carry the function statement.
 */
#include "decompiler/emit/assignment_standin.h"

namespace mordwyn::decompiler {

namespace {

// A name followed by one or more ".name" parts.
bool isDottedPath(std::string_view s) {
  auto identStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto identChar = [&](char c) { return identStart(c) || (c >= '0' && c <= '9'); };
  std::size_t i = 0, parts = 0;
  while (true) {
    // Rejects an empty string and a trailing dot too: after "a." the loop comes back here with
    // nothing left to read.
    if (i >= s.size() || !identStart(s[i])) return false;
    while (i < s.size() && identChar(s[i])) ++i;
    ++parts;
    if (i == s.size()) return parts >= 2;
    if (s[i] != '.') return false;
    ++i;
  }
}

}  // namespace

std::string assignment(std::string_view target, const Value& value, bool global, bool exact) {
  const std::string_view text = value.Text.view();
  const bool functionForm = (global || isDottedPath(target)) && (!exact || !value.debugName().empty());
  if (functionForm && text.size() > 8 && text.starts_with("function(")) {
    std::string r = value.Native ? "@native function " : "function ";
    r += target;
    // "function(" has nine characters, so cutting eight keeps the parenthesis: target "a.b" with
    // "function(x)" begins "function a.b(x)".
    r += text.substr(8);
    return r;
  }
  // The left operand must equal the target's text exactly; target "n", operator "+" and right side
  // "1" then give "n += 1".
  if (value.compoundOp() != BinaryOp::None && value.compoundLeft().view() == target) {
    std::string r(target);
    r += ' ';
    r += value.compoundOpText();
    r += "= ";
    r += value.compoundRight().view();
    return r;
  }
  std::string r(target);
  r += " = ";
  r += text;
  return r;
}

std::optional<Value> compoundFieldBase(Function&, block&, const Instruction&) { return std::nullopt; }

}  // namespace mordwyn::decompiler
