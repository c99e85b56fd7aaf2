// Names from the parameters of the script's own functions a variable is
// passed to.
#include <algorithm>
#include <string>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/callee_scan.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/naming_patterns.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// Whether the text after the first "=" is, space aside, a name with a
// signature: an alias of anything else records nothing, so its line need
// not be matched.
bool aliasesKnown(std::string_view t, const FuncSignatures& signatures) {
  if (signatures.empty()) return false;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view value = t.substr(eq + 1);
  constexpr std::string_view space = " \t\n\v\f\r";
  const std::size_t first = value.find_first_not_of(space);
  if (first == std::string_view::npos) return false;
  value = value.substr(first, value.find_last_not_of(space) + 1 - first);
  return signatures.contains(value);
}

}  // namespace

FuncSignatures buildFuncSignatures(const text::Lines& lines) {
  FuncSignatures signatures;
  const NamingPatterns& p = namingPatterns();
  std::string name, params;
  for (const std::string& line : lines) {
    const std::string_view t = trimmedLine(line);
    if (contains(t, "function") && RE2::FullMatch(piece(t), *p.funcHeader, &name, &params)) {
      // The list ends at its balancing parenthesis, not at the last one of
      // the line (a return type may have its own).
      const std::vector<std::string> lists = text::parameterLists(t);
      if (!lists.empty()) params = lists.front();
      std::vector<std::string> list;
      for (std::string_view param : text::splitTopLevelCommas(params))
        list.emplace_back(text::trimLineText(param.substr(0, param.find(':'))));
      signatures[name] = std::move(list);
    } else if (contains(t, ".") && aliasesKnown(t, signatures) && RE2::FullMatch(piece(t), *p.dottedAlias, &name, &params)) {
      if (auto known = signatures.find(params); known != signatures.end()) {
        std::vector<std::string> copy = known->second;
        signatures[name] = std::move(copy);
      }
    }
  }
  return signatures;
}

namespace {

// The parameter name a call site offers, or "" when it offers none.
std::string paramNameOffered(std::string_view param, std::string_view prefix) {
  if (param.empty() || param == "_" || param == "..." || bytecode::isLuauKeyword(param) || !bytecode::isIdentString(param) ||
      text::isGeneratedRegName(param, prefix))
    return {};
  std::size_t keep = param.size();
  while (keep > 0 && param[keep - 1] >= '0' && param[keep - 1] <= '9') --keep;
  const std::string_view rest = param.substr(0, keep);
  if (keep == param.size() || rest.size() < 2 || bytecode::isLuauKeyword(rest) || text::isGeneratedRegName(rest, prefix))
    return std::string(param);
  return std::string(rest);
}

}  // namespace

NameCandidate inferFromCallSites(const text::Lines& lines, const std::vector<std::size_t>& lineList, std::size_t from,
                                 std::size_t to, std::string_view variable, std::string_view prefix,
                                 const FuncSignatures& signatures) {
  if (signatures.empty() || variable.empty()) return {};
  std::string agreed;
  bool disagree = false;
  visitLines(&lineList, from, std::min(to, lines.size()), [&](std::size_t li) {
    const std::string_view line = lines[li];
    // A call needs its parenthesis; most listed lines hold none.
    if (line.find('(') == std::string_view::npos || !contains(line, variable)) return true;
    return forEachCallee(line, [&](std::string_view name, std::size_t open) {
      const auto known = signatures.find(name);
      if (known == signatures.end() || known->second.empty()) return true;
      const std::size_t close = matchingParen(line, open);
      if (close == std::string_view::npos) return true;
      const std::vector<std::string_view> args = text::splitTopLevelCommas(line.substr(open + 1, close - open - 1));
      const std::vector<std::string>& params = known->second;
      for (std::size_t k = 0; k < args.size() && k < params.size(); ++k) {
        if (args[k] != variable) continue;
        std::string offered = paramNameOffered(params[k], prefix);
        if (offered.empty()) continue;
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

}  // namespace mordwyn::decompiler::naming
