// The driver's side of the function core's way up
// (function/function_driver.h): a Function's walks go to the region walker
// and the scoped bodies, its translations to the instruction translation,
// and a closure's child to the emission of one prototype. It also keeps
// what the emission of one request holds beside the emitter: the bodies of
// finished child functions, closed (passes/closed_units.h), which the
// texts of their parents hold as placeholders.
//
// One instance per request, owned by the request's emitter; emitPrototype
// installs it before anything is walked. A walk started below it (region,
// body, emitWhole) needs the emitter to have it already: tests install it
// with emissionDriver(emitter). One thread.
#pragma once

#include <vector>

#include "decompiler/function/emitter.h"
#include "decompiler/function/function_driver.h"
#include "decompiler/passes/closed_units.h"

namespace mordwyn::decompiler::driver {

class EmissionDriver final : public function::FunctionDriver {
 public:
  Result<structure::RegionResult> walkBody(function::Function& fn, int start, int end, structure::LoopInfo* loop, int join,
                                           const structure::BodyScope& scope) override;
  Result<structure::RegionResult> walkRegion(function::Function& fn, int start, int end, structure::LoopInfo* loop,
                                             int join, const bytecode::Instruction* untilTest) override;
  Result<int> translate(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) override;
  Result<text::Lines> walkInstruction(function::Function& fn, int start, int stop) override;
  Result<text::Lines> emitChild(function::Function& parent, int index, int base,
                                const std::vector<function::UpvalueBinding>& bindings) override;

  // The request's closed child functions.
  passes::ClosedUnits& units() { return units_; }

 private:
  passes::ClosedUnits units_;
};

// The emission driver of the emitter, installed on it first when it has
// none. An emitter holding a driver of another kind is a bug (InternalFault).
EmissionDriver& emissionDriver(function::Emitter& e);

// The closed child functions of the emitter's request (emissionDriver(e).units()).
inline passes::ClosedUnits& closedUnits(function::Emitter& e) { return emissionDriver(e).units(); }

}  // namespace mordwyn::decompiler::driver
