#include "decompiler/passes/loop_variables.h"

#include <algorithm>

#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler {

ForHeaderNames forHeaderNames(Tokenizer& tokenizer, std::string_view trimmed) {
  ForHeaderNames out;
  const auto& toks = tokenizer.tokenize(trimmed);
  std::size_t i = 0;
  if (i < toks.size() && toks[i] == "for") ++i;
  for (; i < toks.size(); ++i) {
    if (toks[i] == "=" || toks[i] == "in") {
      ++i;
      break;
    }
    out.variables.push_back(toks[i]);
  }
  for (; i < toks.size(); ++i) out.after.push_back(toks[i]);
  return out;
}

ForBinding forLoopBinding(Tokenizer& tokenizer, std::string_view trimmed, std::string_view name) {
  const ForHeaderNames header = forHeaderNames(tokenizer, trimmed);
  ForBinding out;
  out.binds = std::find(header.variables.begin(), header.variables.end(), name) != header.variables.end();
  if (out.binds) out.readsItself = std::find(header.after.begin(), header.after.end(), name) != header.after.end();
  return out;
}

ForHeaderSpan forHeaderSpan(const Lines& lines, std::size_t k, std::size_t m, std::string_view name) {
  ForHeaderSpan out;
  out.last = headerLastLine(lines, k, m);
  for (std::size_t x = k + 1; x <= out.last && !out.restReads; ++x) out.restReads = identInText(lines[x], name);
  return out;
}

}  // namespace mordwyn::decompiler
