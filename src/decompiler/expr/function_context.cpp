#include "decompiler/expr/function_context.h"

#include "decompiler/expr/folding_index.h"

namespace mordwyn::decompiler {

std::string FunctionContext::freshDeadRegName() {
  // Each call moves the sequence on, so a name once skipped is never tried again.
  for (;;) {
    std::string n = prefix() + std::to_string(static_cast<long long>(base()) + proto().StackSize + deadRegSeq());
    advanceDeadRegSeq();
    if (!nameTaken(n)) {
      recordUsedName(n);
      return n;
    }
  }
}

const foldingIndex& FunctionContext::folding() {
  if (!folding_) folding_ = std::make_shared<const foldingIndex>(*this);
  return *folding_;
}

}  // namespace mordwyn::decompiler
