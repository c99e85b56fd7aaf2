// Names from the assigned value and from the factory function returning it.
#include <algorithm>
#include <optional>
#include <string>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/naming_patterns.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

NameCandidate candidate(std::string name, int score, std::string_view reason) {
  return NameCandidate{std::move(name), score, reason};
}

// The made thing of a factory call "MakeButton(" ..., lower-camel-cased;
// empty when the name is not a factory's or the result is reserved.
std::string factoryProduct(std::string_view text) {
  // The pattern opens with one of its verbs, each with its own first letter.
  if (text.empty() || std::string_view("MCBNGFL").find(text[0]) == std::string_view::npos) return {};
  std::string made;
  if (!RE2::PartialMatch(piece(text), *namingPatterns().factoryCall, &made)) return {};
  // Lower-casing can turn a product into a keyword: "End" becomes "end", which could not name a
  // variable.
  std::string name = text::lowerCamel(made);
  if (name.empty() || bytecode::isLuauKeyword(name)) return {};
  return name;
}

}  // namespace

bool isSingleCallExpr(std::string_view text, std::string_view name) {
  // The size test leaves room for the name and both parentheses, so text[name.size()] is in range.
  if (name.empty() || text.size() < name.size() + 2 || !text.starts_with(name) || text[name.size()] != '(' ||
      text.back() != ')')
    return false;
  // Rejects "next(a) + (b)", which starts and ends correctly but whose first parenthesis closes
  // early.
  return matchingParen(text, name.size()) == text.size() - 1;
}

// The first rule that fits returns, so the order of the tests is their priority, whatever their
// scores.
NameCandidate inferRHSExprCandidate(std::string_view value) {
  const std::string_view v = text::trimLineText(value);
  if (v.empty()) return {};
  const NamingPatterns& p = namingPatterns();
  std::string a, b;
  // Each pattern is tried only on a value whose first or last byte it
  // needs: most values are none of these shapes.
  const char first = v.front(), last = v.back();
  if (v.ends_with("()") && RE2::PartialMatch(piece(v), *p.timeCall)) return candidate("now", 85, "time-call");
  if ((first == 'd' || first == 't') && RE2::PartialMatch(piece(v), *p.delayCall))
    return candidate("delayedThread", 90, "delay-call");
  if ((first == 's' || first == 't') && RE2::PartialMatch(piece(v), *p.spawnCall))
    return candidate("thread", 80, "spawn-call");
  if (first == '#' && RE2::PartialMatch(piece(v), *p.lengthOp)) return candidate("size", 85, "length-op");
  if (first == '#' && RE2::PartialMatch(piece(v), *p.lengthPlusOne))
    return candidate("nextIndex", 85, "length-plus-one");
  // The arithmetic alone proves nothing: the captured operand must also contain "index" in any
  // letter case. Otherwise the value goes on to the later rules. The next test asks the same of a
  // doubled operand.
  if (last == '2' && RE2::PartialMatch(piece(v), *p.halfOf, &a) && contains(asciiLower(a), "index"))
    return candidate("parentIndex", 85, "parent-index-div2");
  if (last == '2' && RE2::PartialMatch(piece(v), *p.doubleOf, &a) && contains(asciiLower(a), "index"))
    return candidate("leftIndex", 85, "left-index-mul2");
  // Relies on the operand's name: one more than something starting with "left" is taken as the
  // right-hand neighbour.
  if (last == '1' && RE2::PartialMatch(piece(v), *p.plusOne, &a) && asciiLower(a).starts_with("left"))
    return candidate("rightIndex", 85, "right-index-plus1");
  if (isSingleCallExpr(v, "next")) return candidate("nextKey", 85, "next-call");
  // Has to precede inferNameFromRHS, which would otherwise get the first say on a factory call.
  if (std::string made = factoryProduct(v); !made.empty()) return candidate(std::move(made), 85, "factory-call");
  if (std::string name = text::inferNameFromRHS(v); !name.empty() && !bytecode::isLuauKeyword(name))
    return candidate(std::move(name), 90, "rhs-pattern");
  // Fits a guarded method read such as "item and item.Destroy", where the function is fetched but
  // not called.
  if (v.size() > 7 && endsWith(v, ".Destroy") && contains(v, " and "))
    return candidate("destroyFn", 80, "guarded-destroy-fn");
  if (v.find('-') != std::string_view::npos && RE2::PartialMatch(piece(v), *p.difference, &a, &b)) {
    // Both operands must fit: "expiresAt - now" gives "waitTime", while "expiresAt - offset" gives
    // nothing. "ttl" and "now" must be the whole name; the other words may be part of a longer
    // one.
    const std::string first = asciiLower(a), second = asciiLower(b);
    if ((first == "ttl" || contains(first, "expir") || contains(first, "deadline")) &&
        (second == "now" || contains(second, "time") || contains(second, "clock")))
      return candidate("waitTime", 85, "ttl-delta");
  }
  return {};
}

NameCandidate inferFactoryReturnVarName(const text::LineDocument& document, std::size_t d, std::size_t end,
                                        std::size_t indent, std::string_view variable) {
  end = std::min(end, document.size());
  // Indent 0 has no enclosing function, and indent - 1 below would wrap.
  if (d >= end || indent == 0) return {};
  bool returned = false;
  for (std::size_t li = d + 1; li < end && !returned; ++li) {
    // The returned text must equal the variable exactly, so returning it inside a larger
    // expression does not count.
    returned = document.kind(li) == text::StatementKind::returnLine && document.valueText(li) == variable;
  }
  if (!returned) return {};
  // The function whose body holds the table.
  const std::size_t h = document.previousLineWithin(d, indent - 1);
  // There is no climb past a block: if the nearest line indented less is not a function header,
  // for example an if, no name is given.
  if (h == text::LineDocument::none || !document.functionHeader(h)) return {};
  const std::string_view t = document.trimmed(h);
  const std::optional<text::FunctionHeader> header = text::namedFunctionHeader(t);
  if (!header) return {};
  std::string name(header->name(t));
  // Only the part after the last dot names the factory. "M.MakeButton" becomes "MakeButton", and
  // the '(' added next gives it the call shape that factoryProduct matches, which yields "button".
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
  name += '(';
  std::string made = factoryProduct(name);
  if (made.empty()) return {};
  return candidate(std::move(made), 85, "factory-return-table");
}

}  // namespace mordwyn::decompiler::naming
