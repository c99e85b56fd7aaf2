#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler {

std::unique_ptr<attemptMark> structureContext::markAttempt() const {
  auto mark = std::make_unique<attemptMark>();
  mark->closureHints = closureHintCount();
  mark->snapshots = snapshotCount();
  return mark;
}

void structureContext::rollBack(const attemptMark& mark) {
  cutClosureHints(mark.closureHints);
  setSnapshotCount(mark.snapshots);
}

}  // namespace mordwyn::decompiler
