// Small bytecode worlds for the tests of the function core and of the
// layers above it: the prototypes, their emitter, and a Function for one
// emission attempt.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/flow/facts_code.h"
#include "decompiler/function/emitter.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/function/function_state.h"

namespace mordwyn::testing {

using decompiler::function::Function;
using decompiler::flow::RegMask;
using decompiler::function::UpvalueBinding;

inline RegMask regs(std::initializer_list<int> members) {
  RegMask m;
  for (int r : members) m.add(r);
  return m;
}

struct World {
  std::unique_ptr<Bytecode> bc;
  decompiler::function::Emitter e;

  explicit World(Bytecode code)
      : bc(std::make_unique<Bytecode>(std::move(code))),
        e(decompiler::function::newEmitter(*bc, decompiler::request::OpcodeEncoding::standard)) {}
  explicit World(std::vector<Proto> protos) : World(bytecodeOf(std::move(protos))) {}

  // A new emitter over the same bytecode for other options (the old one's
  // caches and functions are gone).
  void useRequest(decompiler::request::DecompileRequest request) { e = decompiler::function::newEmitter(*bc, std::move(request)); }
  void useExact(bool exact) {
    decompiler::request::DecompileRequest request = e.request();
    request.exact = exact;
    useRequest(std::move(request));
  }

  std::unique_ptr<Function> fn(decompiler::expr::EmissionMode mode = decompiler::expr::EmissionMode::normal, RegMask boxed = {},
                               int base = 0,
                               bool main = false, std::vector<UpvalueBinding> bindings = {}, int index = 0) {
    auto f = decompiler::function::newFunction(e, index, main, base, std::move(bindings), mode, boxed);
    if (!f.ok()) {
      ADD_FAILURE() << f.error().message;
      return nullptr;
    }
    return std::move(f).value();
  }
};

// A Function of prototype 0 over a copy of its facts that `change` edits
// first, for the edges the compiler's shapes do not give.
inline std::unique_ptr<Function> withFacts(World& w, const std::function<void(decompiler::flow::Facts&)>& change) {
  auto copy = std::make_shared<decompiler::flow::Facts>(*decompiler::function::getFacts(w.e, 0).value());
  change(*copy);
  return std::make_unique<Function>(w.e, 0, std::move(copy), false, 0, std::vector<UpvalueBinding>{},
                                    decompiler::expr::EmissionMode::normal, RegMask{});
}

// A main function of `code` whose one child reads its one upvalue.
inline Bytecode withChild(std::vector<std::uint32_t> code, int stack = 4, int params = 0) {
  Proto main = proto(std::move(code), stack, params);
  main.children = {1};
  Proto child = proto({abc(op::GETUPVAL, 0, 0), abc(op::RETURN, 0, 2)}, 1);
  child.upvalues = 1;
  return bytecodeOf({main, child});
}

inline decompiler::bytecode::LocVar local(std::string name, std::int64_t start, std::int64_t end, int reg) {
  return decompiler::bytecode::LocVar{std::move(name), start, end, reg};
}

}  // namespace mordwyn::testing
