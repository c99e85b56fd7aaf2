#include "common/unicode.h"
#include "common/utf8.h"
#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler::text {

// Bytes that are not valid UTF-8 count as characters that are not upper
// case and are copied as they are.
std::string lowerCamel(std::string_view name) {
  if (name.empty()) return {};
  std::size_t upper = 0, chars = 0;
  bool leading = true;
  for (std::size_t i = 0; i < name.size();) {
    const DecodedRune r = decodeUtf8(name, i);
    if (leading && r.valid && isUpperCase(r.rune)) ++upper;
    else leading = false;
    ++chars;
    i += r.width;
  }
  if (upper == 0) return std::string(name);
  const std::size_t lowered = upper == chars ? chars : upper == 1 ? 1 : upper - 1;
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  for (std::size_t k = 0; k < lowered; ++k) {
    const DecodedRune r = decodeUtf8(name, i);
    appendUtf8(out, simpleLower(r.rune));
    i += r.width;
  }
  out.append(name.substr(i));
  return out;
}

}  // namespace mordwyn::decompiler::text
