/*
 * Turns raw bytes into valid UTF-8 text, putting a replacement where input can't be kept: one per
 * byte in the ASCII reading, one per run of bad bytes in the UTF-8 reading.
 */
#include "reconstruction/container.h"

#include "common/utf8.h"

namespace mordwyn::reconstruction {

std::string decodeASCIIReplace(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b < 0x80)
      out.push_back(static_cast<char>(b));
    else
      out.append(kReplacementUtf8);
  }
  return out;
}

std::string toValidUTF8(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::string_view text = asText(bytes);
  bool inInvalidRun = false;
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune r = decodeUtf8(text, i);
    if (!r.valid) {
      // For 'a', 0xFF, 0xFF, 'b' the flag lets one replacement through, not two.
      if (!inInvalidRun) out.append(kReplacementUtf8);
      inInvalidRun = true;
    } else {
      inInvalidRun = false;
      out.append(text.substr(i, r.width));
    }
    i += r.width;
  }
  return out;
}

}  // namespace mordwyn::reconstruction
