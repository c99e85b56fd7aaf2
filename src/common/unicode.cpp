#include "common/unicode.h"

#include <cstddef>
#include <cstdint>

#include <utf8proc.h>

#include "common/utf8.h"

namespace mordwyn {

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// isWhiteSpace for one ASCII byte, without the switch: trimming runs on
// every piece of text the line passes take apart.
bool isAsciiWhiteSpace(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// Length of the white-space character at the start of `t`, or 0. Every
// non-ASCII white-space character is a two- or three-byte UTF-8 sequence
// with lead byte C2, E1, E2 or E3, none of which needs the overlong or
// surrogate checks, so matching the bytes is enough.
std::size_t leadingSpaceWidth(std::string_view t) {
  if (t.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(t[0]);
  if (b0 < 0x80) return isAsciiWhiteSpace(b0) ? 1 : 0;
  if (b0 == 0xC2 && t.size() >= 2) {
    const auto b1 = static_cast<unsigned char>(t[1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if ((b0 == 0xE1 || b0 == 0xE2 || b0 == 0xE3) && t.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(t[1]);
    const auto b2 = static_cast<unsigned char>(t[2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
    return isWhiteSpace(c) ? 3 : 0;
  }
  return 0;
}

// Length of the white-space character that ends `t`, or 0. A valid sequence
// that ends the text is always the text's last character, so matching the
// final two or three bytes is enough.
std::size_t trailingSpaceWidth(std::string_view t) {
  if (t.empty()) return 0;
  const auto last = static_cast<unsigned char>(t.back());
  if (last < 0x80) return isAsciiWhiteSpace(last) ? 1 : 0;
  if (t.size() >= 2 && leadingSpaceWidth(t.substr(t.size() - 2)) == 2) return 2;
  if (t.size() >= 3 && leadingSpaceWidth(t.substr(t.size() - 3)) == 3) return 3;
  return 0;
}

}  // namespace

// The line passes trim millions of short ASCII texts, so ASCII bytes are
// settled inline and only a byte of 0x80 or above takes the UTF-8 test.
std::string_view trimLeftWhiteSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!isAsciiWhiteSpace(b)) break;
      ++i;
    } else if (const std::size_t w = leadingSpaceWidth(text.substr(i))) {
      i += w;
    } else {
      break;
    }
  }
  return text.substr(i);
}

std::string_view trimRightWhiteSpace(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0) {
    const auto b = static_cast<unsigned char>(text[n - 1]);
    if (b < 0x80) {
      if (!isAsciiWhiteSpace(b)) break;
      --n;
    } else if (const std::size_t w = trailingSpaceWidth(text.substr(0, n))) {
      n -= w;
    } else {
      break;
    }
  }
  return text.substr(0, n);
}

std::string_view trimWhiteSpace(std::string_view text) { return trimRightWhiteSpace(trimLeftWhiteSpace(text)); }

// Characters above ASCII are answered by utf8proc's character database.
bool isUpperCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_LU;
}

char32_t simpleLower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

std::string lowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune r = decodeUtf8(text, i);  // invalid bytes decode as U+FFFD
    appendUtf8(out, simpleLower(r.rune));
    i += r.width;
  }
  return out;
}

bool isPrintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CN: case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS: case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_ZS: case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

}  // namespace mordwyn
