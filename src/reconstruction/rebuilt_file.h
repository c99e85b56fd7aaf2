// What a prepared rebuild holds until it is written.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "reconstruction/decompile_jobs.h"
#include "reconstruction/rebuild_plan.h"
#include "reconstruction/reconstruct.h"

namespace mordwyn::reconstruction {

// The new Source chunk of one class: its values are views of the jobs'
// texts and of the existing values.
struct NewSource {
  std::size_t classIndex = 0;  // in plan.classes
  std::vector<ByteView> values;
  std::size_t bodySize = 0;
};

struct RebuiltFile::State {
  ByteView fileHeader;  // the input's first 32 bytes
  // Only the bodies the new Source chunks read are still held.
  std::vector<Chunk> chunks;
  RebuildPlan plan;
  JobOutcomes outcomes;
  std::unordered_map<std::size_t, NewSource> newSources;  // by the chunk index it is written at
  std::size_t size = 0;
  FileKind kind = KindAny;
  Stats statistics;
  bool written = false;
};

}  // namespace mordwyn::reconstruction
