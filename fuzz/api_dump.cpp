// The Roblox API description reader on arbitrary bytes (as text, or as a
// gzip member when they start like one), the queries over whatever it
// parsed, and the two type-text readers: nothing may fail, hang or read out
// of bounds, also on cyclic superclass chains.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "decompiler/types/inferred_type.h"
#include "decompiler/types/roblox_api_dump.h"

using namespace mordwyn::decompiler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)types::parseAnnotationType(text);
  (void)types::parseAPIDumpType(text);

  auto dump = size >= 2 && data[0] == 0x1f && data[1] == 0x8b
                  ? types::loadRobloxAPIDumpGzip(std::span<const std::uint8_t>(data, size))
                  : types::parseRobloxAPIDump(text);
  if (!dump.ok()) return 0;

  types::ParamEvidence evidence;
  evidence.isUserdata = true;
  int taken = 0;
  for (const auto& [name, info] : dump->classes) {
    if (++taken > 16) break;
    for (const std::string& member : info.allMembers) {
      evidence.fieldsRead.insert(member);
      (void)dump->hasMember(name, member);
      (void)dump->propertyType(name, member);
      (void)dump->methodReturnType(name, member);
      break;
    }
    (void)dump->isSubtype(name, info.superclass);
    for (const auto& [other, otherInfo] : dump->classes) {
      (void)dump->commonAncestor(name, other);
      (void)dump->isSubtype(name, other);
      if (++taken > 64) break;
    }
  }
  for (const auto& [method, owners] : dump->methodOwners) {
    evidence.methodsCalled.insert(method);
    if (evidence.methodsCalled.size() >= 2) break;
  }
  (void)dump->detectClassFromEvidence(evidence);
  return 0;
}
