#include "decompiler/emit/structuring_standin.h"

namespace mordwyn::decompiler {

std::optional<loopInfo> findLoop(Function&, int, int, const loopInfo*) { return std::nullopt; }

Result<Lines> emitLoop(Function&, loopInfo& loop, int) {
  return Error::unstructured(format("Unstructured loop at word %d", loop.head));
}

Result<int> forLoop(Function&, block&, int, loopInfo*, int, const Instruction& ins) {
  return Error::unstructured(format("Unstructured for loop at word %d", ins.PC));
}

Result<valueRegionMatch> valueRegion(Function&, block&, int, const Instruction&) { return valueRegionMatch{}; }

}  // namespace mordwyn::decompiler
