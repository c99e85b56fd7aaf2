/*
 * Decodes and encodes UTF-8 one code point at a time and builds trimming, lower-casing and quoting
 * on top. The forward loops step by the width decodeUtf8 reports, which is at least 1, so they
 * advance even on invalid bytes. Case mapping and printability above ASCII come from sorted range
 * tables searched by binary search. No state is shared beyond those constant tables.
 */
#include "decompiler/types/unicode_text.h"

#include <algorithm>

#include "decompiler/types/unicode_tables.h"

namespace mordwyn::decompiler {

namespace ut = unicode_tables;

// The caller must pass i < s.size(), since the first byte is read unchecked. On failure cp is
// U+FFFD.
bool decodeUtf8(std::string_view s, std::size_t i, char32_t& cp, std::size_t& width) {
  width = 1;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return true;
  }
  std::size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    cp = 0xFFFD;
    return false;
  }
  // The bytes left, counting the lead, must exceed need: E2 82 at the end leaves 2 with a need of
  // 2, so it is truncated.
  if (s.size() - i <= need) {
    cp = 0xFFFD;
    return false;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      cp = 0xFFFD;
      return false;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  width = need + 1;
  return true;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// U+200B, the zero width space, lies just past the range in the default case and does not count as
// white space.
bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

char32_t simpleLower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  const ut::LowerRange* begin = ut::kLowerRanges;
  const ut::LowerRange* end = begin + ut::kLowerRangeCount;
  // Finds the first range starting after cp; as the ranges are sorted and disjoint, only the one
  // before it can contain cp.
  const auto* it = std::upper_bound(begin, end, static_cast<std::uint32_t>(cp),
                                    [](std::uint32_t v, const ut::LowerRange& r) { return v < r.lo; });
  if (it == begin) return cp;
  --it;
  // In a range from 0x100 with stride 2, 0x102 is mapped but 0x101 stays as it is.
  if (cp > it->hi || (cp - it->lo) % static_cast<std::uint32_t>(it->stride) != 0) return cp;
  // The sum is signed because delta may be negative.
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta);
}

bool isPrintable(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  if (cp > 0x10FFFF) return false;
  const ut::CodeRange* begin = ut::kNonPrintable;
  const ut::CodeRange* end = begin + ut::kNonPrintableCount;
  const auto* it = std::upper_bound(begin, end, static_cast<std::uint32_t>(cp),
                                    [](std::uint32_t v, const ut::CodeRange& r) { return v < r.lo; });
  if (it == begin) return true;
  --it;
  return cp > it->hi;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp;
    std::size_t w;
    if (!decodeUtf8(s, start, cp, w) || !isUnicodeSpace(cp)) break;
    start += w;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point (at most 4 bytes).
    std::size_t back = end - 1;
    while (back > start && end - back < 4 && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
    char32_t cp;
    std::size_t w;
    // The decoded code point must finish exactly at end. For a space followed by a stray 0x80,
    // back lands on the space, its width of 1 falls short, and trimming stops with the stray byte
    // kept.
    if (!decodeUtf8(s, back, cp, w) || back + w != end || !isUnicodeSpace(cp)) break;
    end = back;
  }
  return s.substr(start, end - start);
}

std::string lowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t w;
    // Each invalid byte gives its own three-byte U+FFFD, so the output can be longer than the
    // input.
    decodeUtf8(s, i, cp, w);  // invalid bytes decode as U+FFFD
    appendUtf8(out, simpleLower(cp));
    i += w;
  }
  return out;
}

std::string quoteLiteral(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t w;
    if (!decodeUtf8(s, i, cp, w)) {
      // The raw byte is shown, as cp holds only the replacement: 0xFF gives \xff.
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      i += 1;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (isPrintable(cp)) {
      out.append(s.substr(i, w));
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          // The remaining ASCII controls take two hex digits, such as \x7f for 0x7F.
          if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            out.push_back(kHex[cp >> 4]);
            out.push_back(kHex[cp & 15]);
          } else if (cp < 0x10000) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 15]);
          } else {
            out += "\\U";
            for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 15]);
          }
      }
    }
    i += w;
  }
  out.push_back('"');
  return out;
}

}  // namespace mordwyn::decompiler
