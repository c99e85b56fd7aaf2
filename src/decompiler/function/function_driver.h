// The function core's one way up to the layers above it: the region
// walker's entry points, which a Function answers for structuring, and the
// emission of a child function, which closure translation asks for.
//
// The function core sits below translation and the driver and names neither:
// a Function's walks and translations, and a closure's child, go through
// this interface to the one implementation the driver defines
// (driver/emission_driver.h: its walker, its translation and its emission of
// one prototype). The driver installs one instance on each request's Emitter
// before it emits (Emitter::useDriver), which owns it: what the driver keeps
// for the request (the bodies of finished child functions) lives there. A
// walk asked of an emitter without one is a bug (InternalFault).
//
// One request, one thread. The recursion through it is bounded where it
// happens: region walks by the walker's nesting guard on the Function,
// child functions by the driver's nesting guard on the Emitter.
#pragma once

#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/function/upvalue_binding.h"
#include "decompiler/structure/structure_context.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::function {

class Function;

class FunctionDriver {
 public:
  virtual ~FunctionDriver() = default;

  // The region walker's entry points over `fn` (RegionWalker has their
  // contracts); their errors are returned unchanged.
  virtual Result<structure::RegionResult> walkBody(Function& fn, int start, int end, structure::LoopInfo* loop, int join,
                                        const structure::BodyScope& scope) = 0;
  virtual Result<structure::RegionResult> walkRegion(Function& fn, int start, int end, structure::LoopInfo* loop, int join,
                                          const bytecode::Instruction* untilTest) = 0;
  virtual Result<int> translate(Function& fn, expr::Block& b, const bytecode::Instruction& ins) = 0;
  virtual Result<text::Lines> walkInstruction(Function& fn, int start, int stop) = 0;

  // The text of prototype `index` as a closure of `parent` creates it, from
  // "function(" to "end", its registers named from `base` and its upvalues
  // bound by `bindings`. Fails with a DecompileError (never the dispatch
  // trigger: a child that cannot be structured has had its own fallback).
  virtual Result<text::Lines> emitChild(Function& parent, int index, int base,
                                  const std::vector<UpvalueBinding>& bindings) = 0;
};

}  // namespace mordwyn::decompiler::function
