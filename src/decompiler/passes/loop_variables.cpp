#include "decompiler/passes/loop_variables.h"

#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::passes {

ForHeaderSpan forHeaderSpan(const text::Lines& lines, std::size_t k, std::size_t m, std::string_view name) {
  ForHeaderSpan out;
  out.last = text::headerLastLine(lines, k, m);
  for (std::size_t x = k + 1; x <= out.last && !out.restReads; ++x) out.restReads = identInText(lines[x], name);
  return out;
}

}  // namespace mordwyn::decompiler::passes
