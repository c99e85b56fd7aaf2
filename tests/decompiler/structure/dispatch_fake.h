// A function in the dispatch form for the Dispatcher's tests: real flow
// facts of a small code-word function, every register a cell, and the
// region walker replaced by a marker line per walked range.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "structure_fake.h"

namespace mordwyn::decompiler::structure::structuretest {

using testing::abc;
using testing::ad;

class DispatchFake : public StructureFake {
 public:
  explicit DispatchFake(std::vector<std::uint32_t> code, int stackSize = 8, int params = 0,
                        std::vector<bytecode::Proto> children = {})
      : StructureFake(std::move(code), stackSize, params, {}, std::move(children)) {
    frame().mode = expr::EmissionMode::dispatch;
    for (int r = 0; r < stackSize; ++r) frame().boxed.add(r);
  }

  std::vector<std::pair<int, int>> walked;

  Result<text::Lines> walkInstruction(int start, int stop) override {
    walked.emplace_back(start, stop);
    return StructureFake::walkInstruction(start, stop);
  }
};

// A word with an AUX word after it.
inline std::vector<std::uint32_t> withAux(std::uint32_t word, std::uint32_t aux) { return {word, aux}; }

}  // namespace mordwyn::decompiler::structure::structuretest
