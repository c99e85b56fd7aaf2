// A function in the dispatch form for the dispatcher's tests: real flow
// facts of a small code-word function, every register a cell, and the
// region walker replaced by a marker line per walked range.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "decompiler/expr/fake_function.h"

namespace mordwyn::decompiler::structuretest {

using testing::abc;
using testing::ad;

class DispatchFake : public exprtest::FakeFunction {
 public:
  explicit DispatchFake(std::vector<std::uint32_t> code, int stackSize = 8, int params = 0,
                        std::vector<Proto> children = {})
      : FakeFunction(std::move(code), stackSize, params, {}, std::move(children)) {
    normal = false;
    dispatchForm = true;
    for (int r = 0; r < stackSize; ++r) boxed.add(r);
  }

  std::vector<std::pair<int, int>> walked;

  Result<std::string> readText(int r) const override {
    MORDWYN_TRY(checkRegister(r));
    return format("r_registers[%d][1]", r);
  }
  Result<std::string> constantLiteral(long long index) const override { return format("\"k%lld\"", index); }
  Result<std::string> methodName(const Instruction&) const override { return std::string("Method"); }
  Result<Lines> walkSingle(int start, int stop) override {
    walked.emplace_back(start, stop);
    return Lines{format("-- walk %d %d", start, stop)};
  }
};

// A word with an AUX word after it.
inline std::vector<std::uint32_t> withAux(std::uint32_t word, std::uint32_t aux) { return {word, aux}; }

}  // namespace mordwyn::decompiler::structuretest
