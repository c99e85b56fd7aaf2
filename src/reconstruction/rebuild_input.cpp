#include <optional>
#include <unordered_set>
#include <vector>

#include "reconstruction/rebuild_plan.h"

namespace mordwyn::reconstruction {
namespace {

struct Reading {
  std::vector<Chunk> chunks;
  ClassCollector classes;
  // Class ids whose PROP bodies were let go because the class read so far
  // was no script class, and whether a later INST chunk named one of them
  // again (its later class wins, so those bodies may be needed after all).
  std::unordered_set<std::uint32_t> releasedByClass;
  bool classSeenAgain = false;
};

// One pass over the file. With `judgeByClass` off, PROP bodies are kept
// whatever their class, for the files whose classes change after their
// properties were read.
Result<Reading> readOnce(ByteView data, bool judgeByClass) {
  Reading r;
  const auto keep = [&](std::size_t, const Chunk& chunk) -> bool {
    if (chunk.name == "INST") {
      if (const std::optional<std::uint32_t> id = r.classes.add(chunk.body); id && r.releasedByClass.count(*id) != 0)
        r.classSeenAgain = true;
      return false;
    }
    // A malformed header is planRebuild's to report, in its place.
    const Result<PropHeader> header = parsePropHeader(chunk.body);
    if (!header.ok()) return true;
    if (!planReadsValues(*header)) return false;
    if (!judgeByClass) return true;
    const auto cls = r.classes.classes().find(header->classID);
    if (cls == r.classes.classes().end() || isScriptClass(cls->second.name)) return true;
    r.releasedByClass.insert(header->classID);
    return false;
  };
  MORDWYN_ASSIGN_OR_RETURN(
      r.chunks, readChunksFiltered(data, [](std::string_view name) { return name == "INST" || name == "PROP"; }, keep));
  return r;
}

}  // namespace

Result<RebuildInput> readRebuildInput(ByteView data) {
  MORDWYN_ASSIGN_OR_RETURN(Reading r, readOnce(data, true));
  // Files write their classes before their properties; only one that names
  // a class again after some of its properties were let go is read twice.
  if (r.classSeenAgain) {
    MORDWYN_ASSIGN_OR_RETURN(r, readOnce(data, false));
  }
  RebuildInput input;
  MORDWYN_ASSIGN_OR_RETURN(input.classes, std::move(r.classes).finish());
  input.chunks = std::move(r.chunks);
  return input;
}

}  // namespace mordwyn::reconstruction
