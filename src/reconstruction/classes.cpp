/*
 * Reads class records from INST bodies into a map by class id; the first failure is kept and turns
 * later calls into no-ops, so callers may ignore add's answers and look at finish alone.
 */
#include "reconstruction/container.h"
#include "reconstruction/little_endian.h"

namespace mordwyn::reconstruction {

std::optional<std::uint32_t> ClassCollector::add(ByteView body) {
  if (error_) return std::nullopt;
  const auto fail = [&](const char* message) -> std::optional<std::uint32_t> {
    error_ = Error::generic(message);
    return std::nullopt;
  };
  if (body.size() < 9) return fail("Truncated INST chunk");
  const std::uint32_t classID = loadU32(body.data());
  // 64-bit sums: a u32 length plus a constant cannot wrap.
  const std::uint64_t nameLength = loadU32(body.data() + 4);
  if (body.size() < 8 + nameLength) return fail("Truncated string value");
  // For the name Part the flag is at byte 12 and the count fills bytes 13 to 16, so 17 bytes are
  // needed.
  if (body.size() < 13 + nameLength) return fail("Truncated INST class data");
  const std::size_t l = static_cast<std::size_t>(nameLength);
  InstanceGroup group;
  group.name = toValidUTF8(body.subspan(8, l));
  group.isService = body[8 + l] == 1;
  group.count = loadU32(body.data() + 9 + l);
  classes_.insert_or_assign(classID, std::move(group));
  return classID;
}

Result<ClassMap> ClassCollector::finish() && {
  if (error_) return std::move(*error_);
  return std::move(classes_);
}

Result<ClassMap> readClasses(const std::vector<Chunk>& chunks) {
  ClassCollector collector;
  // An INST chunk must still hold its body: an unselected or released one is empty and fails as
  // truncated.
  for (const Chunk& chunk : chunks)
    if (chunk.name == "INST") collector.add(chunk.body);
  return std::move(collector).finish();
}

}  // namespace mordwyn::reconstruction
