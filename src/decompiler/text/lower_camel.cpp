#include "decompiler/text/rhs_names.h"
#include "decompiler/text/unicode_case.h"

namespace mordwyn::decompiler {

// Bytes that are not valid UTF-8 count as characters that are not upper
// case and are copied as they are.
std::string lowerCamel(std::string_view name) {
  if (name.empty()) return {};
  std::size_t upper = 0, chars = 0;
  bool leading = true;
  for (std::size_t i = 0; i < name.size();) {
    const DecodedRune r = decodeRune(name, i);
    if (leading && r.valid && isUpperRune(r.rune)) ++upper;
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
    const DecodedRune r = decodeRune(name, i);
    appendRune(out, toLowerRune(r.rune));
    i += r.width;
  }
  out.append(name.substr(i));
  return out;
}

}  // namespace mordwyn::decompiler
