// Names from the parameters of the script's own functions a variable is
// passed to.
#include <algorithm>
#include <optional>
#include <string>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/callee_scan.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/naming_patterns.h"
#include "decompiler/naming/signature_index.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// Whether the text after the first "=" is, space aside, a name with a
// signature: an alias of anything else records nothing, so its line need
// not be matched.
bool aliasesKnown(std::string_view t, const FuncSignatures& signatures) {
  // With no signatures yet there is nothing to alias, so the text is not searched.
  if (signatures.empty()) return false;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view value = t.substr(eq + 1);
  constexpr std::string_view space = " \t\n\v\f\r";
  const std::size_t first = value.find_first_not_of(space);
  if (first == std::string_view::npos) return false;
  // The whole trimmed value must be a known name. In "M.run = helper" the value is "helper" and is
  // looked up as such, while "helper()" would not be found.
  value = value.substr(first, value.find_last_not_of(space) + 1 - first);
  return signatures.contains(value);
}

// A superset of the lines the alias pattern matches: a dotted target, and a
// value of name bytes alone.
bool aliasShape(std::string_view t) {
  // Known signatures play no part here, so a line counts even if its value names nothing recorded.
  // "M.run = helper" passes, and so does "M.n = 5", while "x = a.b" fails because the dot is not
  // in the target.
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos || t.substr(0, eq).find('.') == std::string_view::npos) return false;
  std::string_view value = t.substr(eq + 1);
  constexpr std::string_view space = " \t\n\v\f\r";
  const std::size_t first = value.find_first_not_of(space);
  if (first == std::string_view::npos) return false;
  value = value.substr(first, value.find_last_not_of(space) + 1 - first);
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The signatures read from the lines at the given ascending indexes (every
// line without them); with defining, the indexes of those for which
// mayDefineSignature holds.
FuncSignatures buildSignatures(const text::Lines& lines, const std::vector<std::size_t>* indexes,
                               std::vector<std::size_t>* defining) {
  // One pass in line order, which decides the outcome: a later definition of a name replaces an
  // earlier one, and an alias takes the signature its value has at that line. An alias placed
  // above its function therefore records nothing, and redefining the function afterwards leaves
  // the alias as it was.
  FuncSignatures signatures;
  const NamingPatterns& p = namingPatterns();
  // Both are filled by the alias match; params then holds the name being aliased, not a parameter
  // list.
  std::string name, params;
  if (defining != nullptr) defining->clear();
  const std::size_t count = indexes != nullptr ? indexes->size() : lines.size();
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t li = indexes != nullptr ? (*indexes)[n] : n;
    const std::string_view t = trimmedLine(lines[li]);
    if (const std::optional<text::FunctionHeader> h = contains(t, "function") ? text::namedFunctionHeader(t) : std::nullopt) {
      if (defining != nullptr) defining->push_back(li);
      std::vector<std::string> list;
      // Cutting at the first colon removes a type annotation, so "count: number" is kept as
      // "count".
      for (std::string_view param : text::splitTopLevelCommas(h->params(t)))
        list.emplace_back(text::trimLineText(param.substr(0, param.find(':'))));
      signatures[std::string(h->name(t))] = std::move(list);
      continue;
    }
    const bool dotted = contains(t, ".");
    // The line is listed whether or not the alias below succeeds, because its value may gain a
    // signature when the lines change.
    if (defining != nullptr && dotted && aliasShape(t)) defining->push_back(li);
    if (dotted && aliasesKnown(t, signatures) && RE2::FullMatch(piece(t), *p.dottedAlias, &name, &params)) {
      if (auto known = signatures.find(params); known != signatures.end()) {
        // The list is copied first so that it does not depend on the iterator staying valid when
        // signatures[name] inserts an entry.
        std::vector<std::string> copy = known->second;
        signatures[name] = std::move(copy);
      }
    }
  }
  return signatures;
}

}  // namespace

// This must stay in step with what buildSignatures adds to defining. The separate dot test there
// changes nothing, as aliasShape already requires a dot.
bool mayDefineSignature(std::string_view trimmed) {
  return (contains(trimmed, "function") && text::namedFunctionHeader(trimmed)) || aliasShape(trimmed);
}

FuncSignatures buildFuncSignatures(const text::Lines& lines) {
  return buildSignatures(lines, nullptr, nullptr);
}

FuncSignatures buildFuncSignatures(const text::Lines& lines, std::vector<std::size_t>& defining) {
  return buildSignatures(lines, nullptr, &defining);
}

// Candidates must be ascending and include every line that may define a signature, since other
// lines are not read. It must not be the same vector as defining, which is cleared before the
// candidates are read.
FuncSignatures buildFuncSignatures(const text::Lines& lines, const std::vector<std::size_t>& candidates,
                                   std::vector<std::size_t>& defining) {
  return buildSignatures(lines, &candidates, &defining);
}

namespace {

// The parameter name a call site offers, or "" when it offers none.
std::string paramNameOffered(std::string_view param, std::string_view prefix) {
  if (param.empty() || param == "_" || param == "..." || bytecode::isLuauKeyword(param) || !bytecode::isIdentString(param) ||
      text::isGeneratedRegName(param, prefix))
    return {};
  // Trailing digits are dropped so that numbered parameters can agree: "part1" and "part2" both
  // offer "part". The full name is kept when too little or a keyword would remain, as with "v1" or
  // "end1".
  std::size_t keep = param.size();
  while (keep > 0 && param[keep - 1] >= '0' && param[keep - 1] <= '9') --keep;
  const std::string_view rest = param.substr(0, keep);
  if (keep == param.size() || rest.size() < 2 || bytecode::isLuauKeyword(rest) || text::isGeneratedRegName(rest, prefix))
    return std::string(param);
  return std::string(rest);
}

}  // namespace

namespace {

// The call-site rule; with calls, the lines that call no function with a
// signature, whose reading would find nothing, are passed over.
NameCandidate callSiteCandidate(const text::Lines& lines, const std::vector<std::size_t>& lineList, std::size_t from,
                                std::size_t to, std::string_view variable, std::string_view prefix,
                                const FuncSignatures& signatures, KnownCallLines* calls) {
  if (signatures.empty() || variable.empty()) return {};
  std::string agreed;
  bool disagree = false;
  visitLines(&lineList, from, std::min(to, lines.size()), [&](std::size_t li) {
    // The search for the variable is a plain substring test that only rules lines out; the exact
    // comparison is made per argument below.
    const std::string_view line = lines[li];
    // A call needs its parenthesis; most listed lines hold none.
    if ((calls != nullptr && !calls->callsKnown(li)) || line.find('(') == std::string_view::npos ||
        !contains(line, variable))
      return true;
    return forEachCallee(line, [&](std::string_view name, std::size_t open) {
      const auto known = signatures.find(name);
      if (known == signatures.end() || known->second.empty()) return true;
      // A call whose closing parenthesis is not found in this line offers nothing.
      const std::size_t close = matchingParen(line, open);
      if (close == std::string_view::npos) return true;
      const std::vector<std::string_view> args = text::splitTopLevelCommas(line.substr(open + 1, close - open - 1));
      const std::vector<std::string>& params = known->second;
      // Arguments and parameters are paired by position up to the shorter list, so surplus ones on
      // either side are ignored.
      for (std::size_t k = 0; k < args.size() && k < params.size(); ++k) {
        // The argument must be the variable and nothing more; a larger expression that uses it
        // offers no name.
        if (args[k] != variable) continue;
        std::string offered = paramNameOffered(params[k], prefix);
        if (offered.empty()) continue;
        // The first usable offer sets the name and one different offer rejects them all. Passing
        // the variable twice to f(a1, b1) is enough, since "a1" and "b1" differ.
        if (agreed.empty()) {
          agreed = std::move(offered);
        } else if (agreed != offered) {
          disagree = true;
          return false;
        }
      }
      return true;
    });
  });
  if (disagree || agreed.empty()) return {};
  return NameCandidate{std::move(agreed), 85, "call-site-param"};
}

}  // namespace

NameCandidate inferFromCallSites(const text::Lines& lines, const std::vector<std::size_t>& lineList, std::size_t from,
                                 std::size_t to, std::string_view variable, std::string_view prefix,
                                 const FuncSignatures& signatures) {
  return callSiteCandidate(lines, lineList, from, to, variable, prefix, signatures, nullptr);
}

NameCandidate inferFromCallSites(KnownCallLines& calls, const std::vector<std::size_t>& lineList, std::size_t from,
                                 std::size_t to, std::string_view variable, std::string_view prefix) {
  // The early return also skips follow(), which otherwise runs before any line is checked. Lines
  // and signatures both come from calls, so they belong together.
  if (calls.signatures().empty() || variable.empty()) return {};
  calls.follow();
  return callSiteCandidate(calls.document().lines(), lineList, from, to, variable, prefix, calls.signatures(), &calls);
}

}  // namespace mordwyn::decompiler::naming
