#include "reconstruction/container.h"

namespace mordwyn::reconstruction {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at p[0], or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t validSequenceLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80) return 1;
  auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 2) return 0;
    const std::uint8_t b1 = p[1];
    const std::uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const std::uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi) return 0;
    return cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 2) return 0;
    const std::uint8_t b1 = p[1];
    const std::uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi) return 0;
    return cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}
}  // namespace

std::string decodeASCIIReplace(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b < 0x80)
      out.push_back(static_cast<char>(b));
    else
      out.append(kReplacement);
  }
  return out;
}

std::string toValidUTF8(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  bool inInvalidRun = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = validSequenceLength(bytes.data() + i, bytes.size() - i);
    if (n == 0) {
      if (!inInvalidRun) out.append(kReplacement);
      inInvalidRun = true;
      ++i;
      continue;
    }
    inInvalidRun = false;
    out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
    i += n;
  }
  return out;
}

}  // namespace mordwyn::reconstruction
