#include "reconstruction/container.h"
#include "reconstruction/little_endian.h"

namespace mordwyn::reconstruction {

Result<ClassMap> readClasses(const std::vector<Chunk>& chunks) {
  ClassMap classes;
  for (const Chunk& chunk : chunks) {
    if (chunk.name != "INST") continue;
    const ByteView body = chunk.body;
    if (body.size() < 9) return Error::generic("Truncated INST chunk");
    const std::uint32_t classID = loadU32(body.data());
    // 64-bit sums: a u32 length plus a constant cannot wrap.
    const std::uint64_t nameLength = loadU32(body.data() + 4);
    if (body.size() < 8 + nameLength) return Error::generic("Truncated string value");
    if (body.size() < 13 + nameLength) return Error::generic("Truncated INST class data");
    const std::size_t l = static_cast<std::size_t>(nameLength);
    InstanceGroup group;
    group.name = toValidUTF8(body.subspan(8, l));
    group.isService = body[8 + l] == 1;
    group.count = loadU32(body.data() + 9 + l);
    classes.insert_or_assign(classID, std::move(group));
  }
  return classes;
}

}  // namespace mordwyn::reconstruction
