/*
 * Decodes, encodes and checks UTF-8, with decodeUtf8 deciding which multi-byte sequences are
 * valid. The loops advance by the width it returns, which is 1 for an invalid byte, so they move
 * forward on bad input too.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

#include "common/error.h"

namespace mordwyn {

DecodedRune decodeUtf8(std::string_view s, std::size_t i) {
  MORDWYN_CHECK(i < s.size(), "decodeUtf8 past the end of the text");
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t width = 0;
  char32_t min = 0;
  // Continuation bytes, C0, C1 and F5 to FF cannot start a character and end in the invalid
  // default result.
  if (b0 >= 0xC2 && b0 <= 0xDF) width = 2, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) width = 3, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) width = 4, min = 0x10000;
  else return {};
  if (width > s.size() - i) return {};
  // The mask keeps the lead byte's payload bits, 0x0F for width 3. E2 82 AC thus gives 2, then
  // 0x82, then 0x20AC.
  char32_t c = b0 & (0x7F >> width);
  for (std::size_t k = 1; k < width; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {};
    c = (c << 6) | (b & 0x3F);
  }
  // min catches overlong forms: E0 80 80 has good continuation bytes but decodes to 0, below
  // 0x800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, width, true};
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII, the usual case, are passed over eight bytes at a time.
    if (text.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      // A clear top bit marks an ASCII byte, so the test works in either byte order.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const DecodedRune r = decodeUtf8(text, i);
    if (!r.valid) return false;
    i += r.width;
  }
  return true;
}

std::string replaceInvalidUtf8Bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune r = decodeUtf8(text, i);
    if (r.valid)
      out.append(text.substr(i, r.width));
    else
      out.append(kReplacementUtf8);
    i += r.width;
  }
  return out;
}

}  // namespace mordwyn
