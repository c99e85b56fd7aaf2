#include "decompiler/text/for_header.h"

#include <algorithm>

namespace mordwyn::decompiler::text {

ForHeaderNames forHeaderNames(Tokenizer& tokenizer, std::string_view trimmed) {
  ForHeaderNames out;
  const auto& toks = tokenizer.tokenize(trimmed);
  std::size_t i = 0;
  if (i < toks.size() && toks[i] == "for") ++i;
  for (; i < toks.size(); ++i) {
    if (toks[i] == "=" || toks[i] == "in") {
      out.separated = true;
      out.generic = toks[i] == "in";
      ++i;
      break;
    }
    if (toks[i] != ",") out.variables.push_back(toks[i]);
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

}  // namespace mordwyn::decompiler::text
