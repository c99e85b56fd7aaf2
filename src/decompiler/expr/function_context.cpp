#include "decompiler/expr/function_context.h"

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

}  // namespace mordwyn::decompiler
