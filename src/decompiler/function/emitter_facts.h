// The emitter's flow facts: its fact cache, written-upvalue cache and
// global-name cache, over the computations of the flow area.
//
// The cache writers run on the request's own thread; only precomputeFacts
// starts workers, and they read the emitter without writing it.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/result.h"
#include "decompiler/flow/fact_cache.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/proto_summary.h"
#include "decompiler/function/emitter.h"

namespace mordwyn::decompiler::function {

// What computing facts reads from the emitter, with the parameter types of
// the request's type system.
flow::FactSource factSourceOf(const Emitter& e);

// The cached facts of prototype `index` (valid; callers check it).
Result<std::shared_ptr<const flow::Facts>> getFacts(Emitter& e, int index);

// Fills the fact cache ahead of emission on parallel workers when the
// bytecode has enough prototypes and the machine more than one processor.
flow::PrecomputeReport precomputeFacts(Emitter& e, const flow::PrecomputeOptions& options = {});

std::optional<flow::ProtoSummary> protoSummary(Emitter& e, int index);

// The upvalue indexes prototype `index` or its nested closures assign, as
// kept in the emitter's cache, without a copy; valid for the emitter's lifetime.
Result<const std::unordered_set<int>*> cachedWrittenUpvalues(Emitter& e, int index);

// The reduced liveness facts of rewritten instructions of prototype `index`.
Result<flow::Facts> computeLivenessFacts(const Emitter& e, int index, const bytecode::InstructionMap& insts,
                                   const std::vector<int>& order);

// The global names prototype `index` and every closure nested in it read or
// write, GETIMPORT roots included. Never fails: a prototype whose facts fail
// and a global whose name does not decode are left out.
const std::set<std::string>& protoGlobals(Emitter& e, int index);

}  // namespace mordwyn::decompiler::function
