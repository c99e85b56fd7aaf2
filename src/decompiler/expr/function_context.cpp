#include "decompiler/expr/function_context.h"

#include <utility>

#include "common/error.h"
#include "decompiler/expr/folding_index.h"
#include "decompiler/flow/register_effects.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::expr {

FunctionContext::FunctionContext(FunctionFrame frame) : frame_(std::move(frame)) {
  if (frame_.proto == nullptr || frame_.flow == nullptr) throw InternalFault("function context without a prototype");
}

FunctionContext::~FunctionContext() = default;

NameService& FunctionContext::attachedNames() const {
  if (names_ == nullptr) throw InternalFault("function context without a names service");
  return *names_;
}

const bytecode::Proto* FunctionContext::protoAt(long long index) const {
  if (index < 0 || static_cast<unsigned long long>(index) >= frame_.protos.size()) return nullptr;
  return &frame_.protos[static_cast<std::size_t>(index)];
}

Result<int> FunctionContext::invalidRegister(int r) const {
  return Error::decompile(format("Invalid register %d (stack size %d)", r, proto().stackSize));
}

bool FunctionContext::isGeneratedReg(std::string_view name) const { return text::isGeneratedRegName(name, frame_.prefix); }

int FunctionContext::target(const bytecode::Instruction& ins) const { return flow::jumpTarget(proto().code, frame_.roblox, ins); }

Result<std::string> FunctionContext::readText(int r) const {
  // Read for every operand: an unboxed register's name passes through
  // without being moved out of its result and into another.
  if (!isBoxed(r)) return names().registerName(r);
  MORDWYN_ASSIGN_OR_RETURN(std::string text, names().registerName(r));
  text += "[1]";
  return text;
}

Result<SharedText> FunctionContext::readShared(int r) const {
  if (!isBoxed(r)) return names().registerText(r);
  MORDWYN_ASSIGN_OR_RETURN(std::string text, readText(r));
  return SharedText(std::move(text));
}

std::string FunctionContext::helper(std::string_view word) {
  ledger_.useHelper(word);
  return frame_.prefix + "_" + std::string(word);
}

int FunctionContext::snapshotRoom() const {
  const long long used = static_cast<long long>(ledger_.hoistedCount()) + ledger_.snapshots() + 16 +
                         (normalMode() ? proto().stackSize : 0);
  return static_cast<int>(localBudget - used);
}

std::optional<int> FunctionContext::valCaptureDefCap(int defPC, int reg) const {
  if (auto it = valCaptureDefCap_.find(flow::CoveredKey{defPC, reg}); it != valCaptureDefCap_.end()) return it->second;
  return std::nullopt;
}

void FunctionContext::recordValCapture(int defPC, int reg, int closurePC) {
  auto [it, inserted] = valCaptureDefCap_.try_emplace(flow::CoveredKey{defPC, reg}, closurePC);
  if (!inserted && it->second < closurePC) it->second = closurePC;
}

const FoldingIndex& FunctionContext::prepareFolding() {
  if (foldingSlot_ != nullptr && *foldingSlot_) {
    folding_ = *foldingSlot_;
  } else {
    folding_ = std::make_shared<const FoldingIndex>(*this);
    if (foldingSlot_ != nullptr) *foldingSlot_ = folding_;
  }
  return *folding_;
}

}  // namespace mordwyn::decompiler::expr
