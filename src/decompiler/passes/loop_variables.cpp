#include "decompiler/passes/loop_variables.h"

#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::passes {

ForHeaderSpan forHeaderSpan(const text::LineDocument& document, std::size_t k, std::string_view name) {
  ForHeaderSpan out;
  out.last = document.headerLastLine(k);
  for (std::size_t x = k + 1; x <= out.last && !out.restReads; ++x) out.restReads = identInText(document[x], name);
  return out;
}

}  // namespace mordwyn::decompiler::passes
