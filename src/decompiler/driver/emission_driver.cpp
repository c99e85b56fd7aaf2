/*
 * Connects a function under emission to the walkers, the instruction translation and the emission
 * of its children. The calls can nest: a walk that meets a closure comes back through emitChild,
 * which emits the child on the parent's emitter, so parent and child share one memo and one set of
 * closed units.
 */
#include "decompiler/driver/emission_driver.h"

#include <memory>
#include <utility>

#include "common/error.h"
#include "decompiler/driver/emit_function.h"
#include "decompiler/driver/region_walker.h"
#include "decompiler/driver/scoped_bodies.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler::driver {

Result<structure::RegionResult> EmissionDriver::walkBody(function::Function& fn, int start, int end, structure::LoopInfo* loop,
                                                         int join, const structure::BodyScope& scope) {
  return body(fn, start, end, loop, join, scope);
}

Result<structure::RegionResult> EmissionDriver::walkRegion(function::Function& fn, int start, int end,
                                                           structure::LoopInfo* loop, int join,
                                                           const bytecode::Instruction* untilTest) {
  return region(fn, start, end, loop, true, join, untilTest);
}

Result<int> EmissionDriver::translate(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  return translate::translate(fn, b, ins);
}

Result<text::Lines> EmissionDriver::walkInstruction(function::Function& fn, int start, int stop) {
  MORDWYN_ASSIGN_OR_RETURN(structure::RegionResult r, region(fn, start, stop, nullptr, false, -1, nullptr));
  return std::move(r.lines);
}

Result<text::Lines> EmissionDriver::emitChild(function::Function& parent, int index, int base,
                                              const std::vector<function::UpvalueBinding>& bindings) {
  // Uses emitClosed rather than emitPrototype, so the child's body stays a placeholder in the
  // parent's text until the outermost function is opened. The parent's bindings are passed on, so
  // default names are not made for the child.
  return emitClosed(parent.emitter(), index, false, base, &bindings);
}

EmissionDriver& emissionDriver(function::Emitter& e) {
  // Installing only when none is present keeps the closed units gathered so far; a replacement
  // would lose the bodies that existing placeholders stand for.
  if (!e.hasDriver()) e.useDriver(std::make_unique<EmissionDriver>());
  auto* driver = dynamic_cast<EmissionDriver*>(&e.driver());
  if (driver == nullptr) throw InternalFault("emitter holds a function driver of another kind");
  return *driver;
}

}  // namespace mordwyn::decompiler::driver
