// The flow facts of one function prototype: its control-flow graph over
// instruction positions, loop back edges and for-loop latches, register
// effects, liveness, by-reference captures and their reuse after
// CLOSEUPVALS, shared closures, fast-call imports, the join of every branch,
// definitions and uses, and the prototype summary; and the parameter
// annotation texts, which the type inference above this area supplies.
//
// Every later stage of the decompiler reads these; they are computed once
// per prototype and request (see fact_cache.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/decoded_program.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/flow/closure_capture_info.h"
#include "decompiler/flow/def_use.h"
#include "decompiler/flow/edge_key.h"
#include "decompiler/flow/pc_map.h"
#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler::flow {

// A (pc, register) pair: a by-reference capture of a register by the
// closure at pc, and the key of the function state's capture sets.
struct CoveredKey {
  int pc = 0;
  int reg = 0;
  bool operator==(const CoveredKey&) const = default;
};

struct CoveredKeyHash {
  std::size_t operator()(const CoveredKey& k) const noexcept {
    return std::hash<long long>{}((static_cast<long long>(k.pc) << 9) ^ static_cast<long long>(k.reg));
  }
};

// How a prototype takes arguments and returns values, for call translation.
struct ProtoSummary {
  int parameters = 0;
  bool variadic = false;
  // Smallest and largest number of values a RETURN gives; both -1 when some
  // RETURN gives an open number, both 0 when there is no RETURN.
  int minReturns = 0;
  int maxReturns = 0;
  bool acceptsFixedArgCount(int n) const { return !variadic && n >= parameters; }
  bool isExactSingleReturn() const { return minReturns == 1 && maxReturns == 1; }

  bool operator==(const ProtoSummary&) const = default;
};

// The flow facts of one prototype, immutable once made (the cache hands out
// shared_ptr<const facts>); what later stages derive from them is kept by
// the stage. Position-keyed maps read as empty for a
// position without an entry. The exit node is the position one past the last
// code word.
struct Facts {
  // The decoded instructions after tail-return unthreading, and their
  // positions in increasing order.
  bytecode::InstructionMap instructions;
  std::vector<int> pcOrder;
  // Control-flow successors (fall-through first) and predecessors; every
  // node, the exit included, has an entry in both.
  PcLists successors;
  PcLists preds;
  // Immediate post-dominator of each node in the join graph; the exit maps
  // to itself, and nodes that still cannot reach the exit have no entry.
  PcMap<int> joins;
  // Loop head -> the jumps back to it, in code order.
  PcMap<std::vector<bytecode::Instruction>> backedges;
  // Closure instruction position -> its child and CAPTUREs.
  ClosureCaptureMap closures;
  // Every register a closure instruction writes: no other register can hold
  // a closure made in this function.
  RegMask closureWrites;
  // For-loop preparation position -> its latch (FORNLOOP or FORGLOOP), or
  // nullopt when none qualifies.
  PcMap<std::optional<bytecode::Instruction>> latches;
  PcMasks uses;
  // What each instruction certainly writes, plus the loop's visible
  // variables at a for-loop latch.
  PcMasks writes;
  PcMasks touches;  // uses | writes
  // Registers assigned on entering a for-loop body along an edge.
  EdgeKillMap kills;
  PcMasks liveIn;
  PcMasks liveOut;
  // Every register some closure captures by reference, and register -> the
  // positions of the closures that capture it by reference, in code order.
  RegMask refs;
  std::unordered_map<int, std::vector<int>> captured;
  PcMasks exposedIn;
  PcMasks exposedOut;
  // Registers closed by a CLOSEUPVALS while exposed and used again after it.
  RegMask reused;
  PcMasks reusedAtClose;
  std::vector<int> reusedClosePCs;
  std::unordered_set<CoveredKey, CoveredKeyHash> reusedCaptures;
  // Constant indexes of DUPCLOSUREs without captures made more than once.
  std::unordered_set<int> shared;
  // Registers whose earlier contents do not survive each instruction.
  PcMasks defs;
  // GETIMPORTs that load the fallback function of a fast call.
  std::unordered_set<int> fastcallImports;
  ProtoSummary summary;
  // Parameter annotation texts, one per parameter ("" where none), or empty;
  // always empty when the source has no parameter-type resolver.
  std::vector<std::string> paramTypes;
  // Registers that hold one closure for their whole life -> its prototype.
  std::optional<std::unordered_map<int, int>> immutableClosures;
  // Always filled by computeFacts; the reduced liveness facts have none.
  std::optional<DefUse> defUse;
};

// The parameter annotation texts of a prototype, found from its flow facts
// (complete but for the texts themselves and the immutable closures): one
// per parameter ("" where none), or an empty list. Parameter types are type
// inference, which lives above this area and hands the facts this
// resolver. It runs on whichever thread computes the facts, fact workers
// included, so it may only read data that no one changes meanwhile.
using ParamTypeResolver = std::function<std::vector<std::string>(const Facts& f, const bytecode::Proto& proto)>;

// What the facts of a request's prototypes are computed from. Everything
// here is read-only while facts are computed, from any number of threads.
struct FactSource {
  const bytecode::Bytecode& bytecode;
  bool roblox = false;
  // The request's decoding of the bytecode; a prototype beyond it (or
  // without it) is decoded here.
  const bytecode::DecodedProgram* decoded = nullptr;
  // Empty: the facts carry no parameter types.
  ParamTypeResolver paramTypes;
};

// The facts of prototype `index` (the caller checks that it is valid). The
// program's instructions are copied before unthreading changes them, so a
// second computation starts from the same input. Fails with the decoder's
// message, "Empty instruction stream", the message of a malformed closure's
// captures, "Orphan CAPTURE instruction", "Invalid control-flow target at
// word %d" or the message of a rejected operand.
Result<Facts> computeFacts(const FactSource& source, int index);
// The same into `f`, a Facts fresh from its default constructor, where the
// caller keeps it (the cache's shared copy), so that no Facts is moved; on
// a failure `f` holds a part of the facts and is to be dropped.
Status computeFactsInto(const FactSource& source, int index, Facts& f);

// The reduced facts of an instruction list that is not the prototype's own
// code (de-inlining's rewritten functions): only uses, defs, writes, liveIn
// and liveOut are filled. `index` (checked by the caller) names the
// prototype whose frame, children and constants give the instructions their
// meaning. Nothing is unthreaded, changed or cached; CAPTUREs that no closure
// claims are accepted.
Result<Facts> computeLivenessFacts(const bytecode::Bytecode& bytecode, bool roblox, int index, const bytecode::InstructionMap& insts,
                                   const std::vector<int>& order);

}  // namespace mordwyn::decompiler::flow
