/*
 * Accepts a file only if it is long enough for the header, starts with the 14-byte signature and
 * has version 0 at offset 14. The length test comes first because the later reads rely on those
 * bytes being there.
 */
#include <algorithm>
#include <array>

#include "reconstruction/container.h"
#include "reconstruction/little_endian.h"

namespace mordwyn::reconstruction {

namespace {
constexpr std::array<std::uint8_t, 14> kSignature = {'<', 'r', 'o', 'b', 'l', 'o', 'x', '!',
                                                     0x89, 0xFF, 0x0D, 0x0A, 0x1A, 0x0A};
}  // namespace

Status validateHeader(ByteView data) {
  if (data.size() < kFileHeaderSize) return Error::generic("Truncated RBXM/RBXL header");
  if (!std::equal(kSignature.begin(), kSignature.end(), data.begin()))
    return Error::generic("Not a binary RBXM/RBXL file; XML files are unsupported");
  const unsigned version = loadU16(data.data() + 14);
  if (version != 0) return Error::generic(format("Unsupported RBXM/RBXL binary version: %u", version));
  return Status::success();
}

}  // namespace mordwyn::reconstruction
