// Usage-based naming over arbitrary lines: nothing may fail or read out of
// bounds, no line is added or lost, every line keeps its indent, and marker
// lines come back exactly as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decompiler/naming/semantic_names.h"
#include "decompiler/text/line_model.h"
#include "fuzz_lines.h"

using namespace mordwyn::decompiler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 15) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const text::Lines lines = fuzzLines(input);
  const text::Lines out = naming::withSemanticNames(lines, "r");
  if (out.size() != lines.size()) std::abort();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (text::indentOf(out[i]) != text::indentOf(lines[i]) && !lines[i].empty()) std::abort();
    if (text::isLineSentinel(lines[i]) && out[i] != lines[i]) std::abort();
  }
  return 0;
}
