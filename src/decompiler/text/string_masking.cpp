#include "decompiler/text/masked_bytes.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

void maskStringLiteralsInto(std::string_view line, std::string& out) {
  // Each quote or backtick writes at most two bytes for one.
  out.resize(2 * line.size());
  std::size_t written = 0;
  detail::forEachMaskedByte(line, [&](char c) {
    out[written++] = c;
    return true;
  });
  out.resize(written);
}

std::string maskStringLiterals(std::string_view line) {
  if (!hasStringLiteral(line)) return std::string(line);
  std::string out;
  maskStringLiteralsInto(line, out);
  return out;
}

}  // namespace mordwyn::decompiler::text
