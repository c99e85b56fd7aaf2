/*
 * Looks for the name first by exact token match on the header line, then with identInText on the
 * lines before outerEnd, stopping at the first hit.
 */
#include "decompiler/passes/loop_variables.h"

#include <algorithm>
#include <vector>

#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::passes {

bool loopReadsOuter(const text::LineDocument& document, std::size_t li, const text::Rebinding& binding,
                    std::string_view name, text::Tokenizer& tokenizer) {
  // outerFrom must not exceed the line's length, or substr throws.
  const std::vector<std::string_view>& range = tokenizer.tokenize(std::string_view(document[li]).substr(binding.outerFrom));
  if (std::find(range.begin(), range.end(), name) != range.end()) return true;
  for (std::size_t x = li + 1; x < binding.outerEnd; ++x)
    if (identInText(document[x], name)) return true;
  return false;
}

}  // namespace mordwyn::decompiler::passes
