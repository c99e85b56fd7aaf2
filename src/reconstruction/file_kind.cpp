/*
 * Tells a place file from a model file by its classes: after the header check, INST chunks alone
 * are fed to a collector, and the finished class map decides the kind.
 */
#include "reconstruction/reconstruct.h"
#include "reconstruction/rebuild_plan.h"

namespace mordwyn::reconstruction {

const char* fileKindText(FileKind kind) {
  switch (kind) {
    case KindRBXM: return "rbxm";
    case KindRBXL: return "rbxl";
    default: return "unknown";
  }
}

// One service class is enough for RBXL; a map with none, or an empty map, gives RBXM.
int kindOfClasses(const ClassMap& classes) {
  for (const auto& entry : classes)
    if (entry.second.isService) return KindRBXL;
  return KindRBXM;
}

Result<FileKind> detectBinaryKind(ByteView data) {
  MORDWYN_TRY(validateHeader(data));
  // Each class is read as its body is decoded; no body is kept.
  ClassCollector collector;
  MORDWYN_TRY(readChunksFiltered(
                  data, [](std::string_view name) { return name == "INST"; },
                  [&](std::size_t, const Chunk& chunk) {
                    collector.add(chunk.body);
                    return false;
                  }));
  MORDWYN_ASSIGN_OR_RETURN(ClassMap classes, std::move(collector).finish());
  return static_cast<FileKind>(kindOfClasses(classes));
}

}  // namespace mordwyn::reconstruction
