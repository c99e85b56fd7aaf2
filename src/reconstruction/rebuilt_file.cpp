/*
 * Writes a prepared rebuild into the caller's memory in the original chunk order. At each chunk
 * index it emits either a new Source chunk, nothing, or the stored bytes, and frees a class's
 * bodies and texts once its chunk is written. That freeing makes writing a one-time step.
 */
#include "reconstruction/rebuilt_file.h"

#include <cstring>

namespace mordwyn::reconstruction {

RebuiltFile::RebuiltFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete State to
// delete it, and the class header only declares it.
RebuiltFile::RebuiltFile(RebuiltFile&&) noexcept = default;
RebuiltFile& RebuiltFile::operator=(RebuiltFile&&) noexcept = default;
RebuiltFile::~RebuiltFile() = default;

// The accessors dereference state_, which is null after a move, so a moved-from object must not be
// asked.
std::size_t RebuiltFile::size() const { return state_->size; }
FileKind RebuiltFile::kind() const { return state_->kind; }
const Stats& RebuiltFile::statistics() const { return state_->statistics; }
Stats& RebuiltFile::statistics() { return state_->statistics; }

void RebuiltFile::writeTo(std::uint8_t* out) {
  State& s = *state_;
  MORDWYN_CHECK(!s.written, "RebuiltFile::writeTo called twice");
  s.written = true;
  std::uint8_t* const start = out;
  std::memcpy(out, s.fileHeader.data(), kFileHeaderSize);
  out += kFileHeaderSize;
  for (std::size_t index = 0; index < s.chunks.size(); ++index) {
    const Chunk& chunk = s.chunks[index];
    // Looked up before leftOut: a class without a Source gets its new chunk at its bytecode index,
    // which is also marked as left out.
    if (auto n = s.newSources.find(index); n != s.newSources.end()) {
      NewSource& source = n->second;
      const ClassWork& work = s.plan.classes.at(source.classIndex);
      out = writeStringPropChunk(out, work.classID, "Source", source.values, source.bodySize, chunk.header);
      // Nothing else reads the class's values or its jobs' texts.
      source.values = {};
      s.chunks.at(work.bytecodeIndex).release();
      if (work.hasExisting) s.chunks.at(work.sourceIndex).release();
      for (const std::int64_t job : work.jobIndices)
        if (job >= 0 && static_cast<std::size_t>(job) < s.outcomes.size()) s.outcomes[static_cast<std::size_t>(job)].reset();
    } else if (!s.plan.leftOut[index]) {
      std::memcpy(out, chunk.raw.data(), chunk.raw.size());
      out += chunk.raw.size();
    }
  }
  MORDWYN_CHECK(static_cast<std::size_t>(out - start) == s.size, "RebuiltFile::writeTo: size mismatch");
}

}  // namespace mordwyn::reconstruction
