#include "decompiler/text/statement_kind.h"

#include "decompiler/text/declaration_text.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

namespace {

// Where " = " first stands, found by its "=" (rarer in code than a blank).
std::size_t spacedEquals(std::string_view t) {
  for (std::size_t at = t.find('='); at != std::string_view::npos; at = t.find('=', at + 1))
    if (at > 0 && at + 1 < t.size() && t[at - 1] == ' ' && t[at + 1] == ' ') return at - 1;
  return std::string_view::npos;
}

}  // namespace

StatementKind classifyStatement(std::string_view t) {
  if (t.empty()) return StatementKind::blank;
  // The first byte settles most lines; the tests below keep the order in
  // which the kinds are told apart.
  switch (t[0]) {
    case '-':
      if (t == lineGapSentinel) return StatementKind::blank;
      if (text::startsWith(t, exactLineTagHead)) return StatementKind::marker;
      if (text::startsWith(t, "--")) return StatementKind::comment;
      break;
    case '@':
    case 'l':
    case 'f': {
      const std::string_view s = stripNativeAttr(t).rest;
      if (text::startsWith(s, "local function ")) return StatementKind::localFunction;
      if (text::startsWith(s, "local ")) return StatementKind::local;
      if (text::startsWith(s, "function ")) return StatementKind::function;
      if (text::startsWith(t, "for ")) return StatementKind::forHeader;
      break;
    }
    case 'w':
      if (text::startsWith(t, "while ")) return StatementKind::whileHeader;
      break;
    case 'i':
      if (text::startsWith(t, "if ")) return StatementKind::ifHeader;
      break;
    case 'e':
      if (text::startsWith(t, "elseif ")) return StatementKind::elseIf;
      if (t == "else") return StatementKind::elseLine;
      if (isCloseBlock(t)) return StatementKind::endLine;
      break;
    case 'r':
      if (t == "repeat") return StatementKind::repeatLine;
      if (t == "return" || text::startsWith(t, "return ")) return StatementKind::returnLine;
      break;
    case 'u':
      if (text::startsWith(t, "until")) return StatementKind::untilLine;
      break;
    case 'd':
      if (t == "do") return StatementKind::doLine;
      break;
    case '}':
    case ')':
      return StatementKind::closeBracket;
    default:
      break;
  }
  const std::size_t eq = spacedEquals(t);
  if (eq != std::string_view::npos && eq > 0) return StatementKind::assignment;
  return StatementKind::other;
}

}  // namespace mordwyn::decompiler::text
