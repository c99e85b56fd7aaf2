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
  (void)parseAnnotationType(text);
  (void)parseAPIDumpType(text);

  auto dump = size >= 2 && data[0] == 0x1f && data[1] == 0x8b
                  ? LoadRobloxAPIDumpGzip(std::span<const std::uint8_t>(data, size))
                  : ParseRobloxAPIDump(text);
  if (!dump.ok()) return 0;

  ParamEvidence evidence;
  evidence.IsUserdata = true;
  int taken = 0;
  for (const auto& [name, info] : dump->Classes) {
    if (++taken > 16) break;
    for (const std::string& member : info.AllMembers) {
      evidence.FieldsRead.insert(member);
      (void)dump->HasMember(name, member);
      (void)dump->PropertyType(name, member);
      (void)dump->MethodReturnType(name, member);
      break;
    }
    (void)dump->IsSubtype(name, info.Superclass);
    for (const auto& [other, otherInfo] : dump->Classes) {
      (void)dump->CommonAncestor(name, other);
      (void)dump->IsSubtype(name, other);
      if (++taken > 64) break;
    }
  }
  for (const auto& [method, owners] : dump->methodOwners) {
    evidence.MethodsCalled.insert(method);
    if (evidence.MethodsCalled.size() >= 2) break;
  }
  (void)dump->DetectClassFromEvidence(evidence);
  return 0;
}
