/*
 * Decodes the body of a PROP chunk: first the header, then, for properties stored as strings, one
 * value per instance. The offset found by the header parse is where reading of the values starts.
 * The values are views of the body, so they last only as long as it does.
 */
#include <algorithm>

#include "reconstruction/container.h"
#include "reconstruction/little_endian.h"

namespace mordwyn::reconstruction {

Result<PropHeader> parsePropHeader(ByteView body) {
  if (body.size() < 5) return Error::generic("Truncated PROP chunk");
  PropHeader header;
  header.classID = loadU32(body.data());
  if (body.size() < 8) return Error::generic("Truncated string length");
  // Held in 64 bits so that 8 + nameLength cannot wrap. For the name "Source" the length is 6, the
  // type byte is body[14] and the values start at 15.
  const std::uint64_t nameLength = loadU32(body.data() + 4);
  if (body.size() < 8 + nameLength) return Error::generic("Truncated string value");
  if (body.size() == 8 + nameLength) return Error::generic("Missing PROP value type");
  const std::size_t l = static_cast<std::size_t>(nameLength);
  header.name = toValidUTF8(body.subspan(8, l));
  header.type = body[8 + l];
  header.valuesOffset = 9 + l;
  return header;
}

Result<std::vector<ByteView>> readStringValues(ByteView body, std::size_t offset, std::int64_t count) {
  if (count < 0) return Error::generic("Invalid instance count");
  std::vector<ByteView> values;
  // The count comes from the file: reserve only what the body could hold.
  const std::size_t left = offset < body.size() ? body.size() - offset : 0;
  values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), left / 4)));
  std::size_t p = offset;
  for (std::int64_t i = 0; i < count; ++i) {
    if (p > body.size() || body.size() - p < 4) return Error::generic("Truncated string length");
    const std::uint64_t k = loadU32(body.data() + p);
    p += 4;
    // Comparing k with what is left, rather than p + k with the size, keeps a huge length from
    // overflowing the sum.
    if (body.size() - p < k) return Error::generic("Truncated string value");
    values.push_back(body.subspan(p, static_cast<std::size_t>(k)));
    p += static_cast<std::size_t>(k);
  }
  if (p != body.size()) return Error::generic("Unexpected trailing data in string PROP chunk");
  return values;
}

}  // namespace mordwyn::reconstruction
