// Small bytecode worlds for function-state tests: the prototypes, their
// emitter, and a Function for one emission attempt.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/emit/emitter.h"
#include "decompiler/emit/function_state.h"
#include "decompiler/flow/facts_code.h"

namespace mordwyn::testing {

using decompiler::Function;
using decompiler::regMask;
using decompiler::upvalueBinding;

inline regMask regs(std::initializer_list<int> members) {
  regMask m;
  for (int r : members) m.add(r);
  return m;
}

struct World {
  std::unique_ptr<Bytecode> bc;
  decompiler::Emitter e;

  explicit World(Bytecode code)
      : bc(std::make_unique<Bytecode>(std::move(code))),
        e(decompiler::NewEmitter(*bc, decompiler::OpcodeEncoding::standard)) {}
  explicit World(std::vector<Proto> protos) : World(bytecodeOf(std::move(protos))) {}

  // A new emitter over the same bytecode for other options (the old one's
  // caches and functions are gone).
  void useRequest(decompiler::DecompileRequest request) { e = decompiler::NewEmitter(*bc, std::move(request)); }
  void useExact(bool exact) {
    decompiler::DecompileRequest request = e.request();
    request.exact = exact;
    useRequest(std::move(request));
  }

  std::unique_ptr<Function> fn(decompiler::emissionMode mode = decompiler::emissionMode::normal, regMask boxed = {},
                               int base = 0,
                               bool main = false, std::vector<upvalueBinding> bindings = {}, int index = 0) {
    auto f = decompiler::newFunction(e, index, main, base, std::move(bindings), mode, boxed);
    if (!f.ok()) {
      ADD_FAILURE() << f.error().message;
      return nullptr;
    }
    return std::move(f).value();
  }
};

inline decompiler::LocVar local(std::string name, std::int64_t start, std::int64_t end, int reg) {
  return decompiler::LocVar{std::move(name), start, end, reg};
}

}  // namespace mordwyn::testing
