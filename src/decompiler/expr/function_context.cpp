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

Result<std::string> FunctionContext::constantLiteral(long long index) const {
  return Error::decompile(format("Invalid constant index %lld", index));
}

Result<std::string> FunctionContext::methodName(const Instruction& ins) const {
  return Error::decompile(format("Invalid method name at word %d", ins.PC));
}

std::string FunctionContext::parameterName(int j) const { return prefix() + std::to_string(static_cast<long long>(j) + base()); }

Result<Lines> FunctionContext::walkSingle(int start, int) {
  return Error::decompile(format("Unsupported instruction at word %d", start));
}

const foldingIndex& FunctionContext::folding() {
  if (!folding_) folding_ = std::make_shared<const foldingIndex>(*this);
  return *folding_;
}

}  // namespace mordwyn::decompiler
