/*
 * Derives the flow facts of one function prototype by running a fixed chain of steps over its
 * instruction list. Each step reads what earlier ones left in the same Facts object, so their
 * order is part of the contract: instructions, closures, graph, loop latches, register effects,
 * liveness, then the facts built on those. The first failing step ends the chain and its error
 * goes to the caller. A second, shorter chain runs the same graph and effect steps over an
 * instruction list given by the caller and keeps only register effects and liveness.
 */
#include "decompiler/flow/facts.h"

#include <unordered_map>
#include <utility>

#include "common/error.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/capture_reuse.h"
#include "decompiler/flow/def_use.h"
#include "decompiler/flow/facts_graph.h"
#include "decompiler/flow/flat_graph.h"
#include "decompiler/flow/join_graph.h"
#include "decompiler/flow/liveness.h"
#include "decompiler/flow/proto_summary.h"
#include "decompiler/flow/register_effects.h"
#include "decompiler/flow/tail_returns.h"

namespace mordwyn::decompiler::flow {

namespace {

using factsteps::FunctionCode;

// The instructions of prototype `index`, from the program when it has them.
Status takeInstructions(const FactSource& source, int index, const bytecode::Proto& proto, Facts& f) {
  // Null covers both a source without a decoded program and an index the program does not hold;
  // either way the prototype is decoded on the spot.
  const Result<bytecode::DecodedInstructions>* decoded = source.decoded ? source.decoded->find(index) : nullptr;
  if (decoded == nullptr) {
    MORDWYN_ASSIGN_OR_RETURN(bytecode::DecodedInstructions d, bytecode::decodeInstructions(source.roblox, proto));
    f.instructions = std::move(d.insts);
    f.pcOrder = std::move(d.order);
    return Status::success();
  }
  // A stored decoding failure is passed on as it is; the prototype is not decoded a second time.
  if (!decoded->ok()) return decoded->error();
  // Shared with the program: unthreading builds a map of its own when it
  // rewrites anything, so a later computation of the same prototype starts
  // from the same instructions.
  f.instructions = (*decoded)->insts;
  f.pcOrder = (*decoded)->order;
  return Status::success();
}

// Needs the predecessor lists filled, because they decide which jumps count as reachable. Walking
// pcOrder keeps each head's list in code order.
void findBackedges(const FunctionCode& code, Facts& f) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  for (int pc : f.pcOrder) {
    const bytecode::Instruction& ins = f.instructions.at(pc);
    if (ins.op != bytecode::op::JUMPBACK && ins.op != bytecode::op::JUMPX && !t.testOps.contains(ins)) continue;
    // Position 0 is exempt because it is the entry, which control reaches without any predecessor.
    if (pc != 0 && f.preds.get(pc).empty()) continue;  // unreachable
    const int target = jumpTarget(code.proto.code, code.roblox, ins);
    // A jump onto itself counts: at position 12, targets 12 and 7 are recorded under those heads,
    // while target 15 is a forward jump and is dropped.
    if (target <= pc) f.backedges.slot(target).push_back(ins);
  }
}

void sharedClosuresAndFastcallImports(Facts& f) {
  // Only a function that makes closures can share one.
  std::unordered_map<int, int> made;
  if (!f.closures.empty())
    for (int pc : f.pcOrder) {
      const bytecode::Instruction& ins = f.instructions.at(pc);
      if (ins.op != bytecode::op::DUPCLOSURE) continue;
      const auto it = f.closures.find(pc);
      // The count is per constant index, and only its second sighting inserts: a constant met
      // three times counts 1, 2, 3 and enters the set once, at 2.
      if (it != f.closures.end() && it->second.captures.empty() && ++made[ins.d] == 2) f.shared.insert(ins.d);
    }

  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  for (int pc : f.pcOrder) {
    const bytecode::Instruction& fast = f.instructions.at(pc);
    if (!t.fastcallOps.contains(fast)) continue;
    // The fast call's c operand counts words from the one after it to the call: at position 10
    // with c = 4, the call is looked up at 15. Without a call instruction there, the fast call is
    // skipped.
    const bytecode::Instruction* call = f.instructions.get(pc + fast.c + 1);
    if (call == nullptr || !t.callOps.contains(*call)) continue;
    // Steps by nextPC, so that it lands on instruction starts only, and stops short of the call.
    // An import matters only if it loads the call's own base register, where the called function
    // sits; imports into other registers are arguments or unrelated values.
    for (int q = fast.nextPC; q < call->pc;) {
      const bytecode::Instruction* ins = f.instructions.get(q);
      if (ins == nullptr) break;
      if (ins->op == bytecode::op::GETIMPORT && ins->a == call->a) f.fastcallImports.insert(q);
      q = ins->nextPC;
    }
  }
}

}  // namespace

Result<Facts> computeFacts(const FactSource& source, int index) {
  Facts f;
  MORDWYN_TRY(computeFactsInto(source, index, f));
  return f;
}

Status computeFactsInto(const FactSource& source, int index, Facts& f) {
  const bytecode::Proto& proto = source.bytecode.protos.at(static_cast<std::size_t>(index));
  MORDWYN_TRY(takeInstructions(source, index, proto, f));
  // Later steps take pcOrder.front() as the entry, which an empty list would not have.
  if (f.instructions.empty()) return Error::decompile("Empty instruction stream");

  // Has to precede every step below, since nodes, closures and graph are all keyed by the
  // positions of the rewritten list.
  unthreadTailReturns(f.instructions, f.pcOrder, proto, source.roblox);

  const FunctionCode code{source.bytecode, proto,       source.roblox,
                          f.instructions,  f.pcOrder,   static_cast<int>(proto.code.size())};
  const std::vector<int> nodes = factsteps::graphNodes(code);
  const std::size_t dense = denseSizeFor(nodes);

  std::vector<bool> claimed;
  MORDWYN_TRY(factsteps::collectClosures(code, f.closures, &claimed));
  // The flags cover the prototype's code words, so a CAPTURE positioned past their end also counts
  // as unclaimed.
  for (int pc : f.pcOrder)
    if (f.instructions.at(pc).op == bytecode::op::CAPTURE &&
        (static_cast<std::size_t>(pc) >= claimed.size() || !claimed[static_cast<std::size_t>(pc)]))
      return Error::decompile("Orphan CAPTURE instruction");

  f.successors = PcLists(dense);
  f.preds = PcLists(dense);
  MORDWYN_TRY(factsteps::buildGraph(code, f.successors, f.preds));
  findBackedges(code, f);
  factsteps::findLatches(code, f.preds, f.latches);

  f.uses = PcMasks(dense);
  f.defs = PcMasks(dense);
  f.writes = PcMasks(dense);
  MORDWYN_TRY(factsteps::effectsAndLoopKills(code, f.closures, f.latches, f.uses, f.defs, f.writes, f.kills));
  f.touches = PcMasks(dense);
  // Computed only after the loop step, which widens writes at each latch with the loop's
  // variables; an earlier union would miss them.
  for (int pc : f.pcOrder) f.touches.set(pc, f.uses.get(pc) | f.writes.get(pc));
  for (const auto& [pc, closure] : f.closures) {
    f.closureWrites |= f.writes.get(pc);
    f.closureWrites.add(f.instructions.at(pc).a);
  }

  // The predecessors buildGraph made are its successors reversed in node order.
  const FlatGraph graph = flattenSuccessors(nodes, f.successors);
  // Takes defs rather than writes, because a register stops being live above an instruction when
  // its old contents end there, which is a wider condition than being certainly written.
  LivenessResult live = liveness(nodes, graph, f.uses, f.defs, f.kills);
  f.liveIn = std::move(live.liveIn);
  f.liveOut = std::move(live.liveOut);

  // An exit that is also an instruction shares its position with it: the
  // graph's nodes are then not distinct positions.
  const bool distinctNodes = !f.instructions.contains(code.exit);
  factsteps::captureReuse(f, proto, nodes, distinctNodes ? &graph : nullptr);
  sharedClosuresAndFastcallImports(f);
  f.joins = factsteps::computeJoins(f, nodes, &graph);
  // The graph numbers the order as its own indexes unless the exit is an
  // instruction too, which then takes the exit's number. An open result
  // list ends every register from its base up: what it replaced no longer
  // reaches the call, return or list store that consumes the list.
  f.defUse = !distinctNodes
                 ? computeDefUse(f.pcOrder, f.successors, f.uses, f.writes, proto.parameters, f.pcOrder.front(), kDefUseKeep, &f.defs)
                 : computeDefUseOnGraph(f.pcOrder, graph, f.uses, f.writes, proto.parameters, f.pcOrder.front(), kDefUseKeep, &f.defs);

  f.summary = analyzeProtoSummary(f.instructions, f.pcOrder, proto);
  // The resolver receives the object under construction, so any fact it reads must be filled above
  // this call.
  if (source.paramTypes) f.paramTypes = source.paramTypes(f, proto);
  f.immutableClosures = immutableClosureRegs(f, proto);
  return Status::success();
}

Result<Facts> computeLivenessFacts(const bytecode::Bytecode& bytecode, bool roblox, int index, const bytecode::InstructionMap& insts,
                                   const std::vector<int>& order) {
  if (insts.empty()) return Error::decompile("Empty instruction stream");
  const bytecode::Proto& proto = bytecode.protos.at(static_cast<std::size_t>(index));
  const FunctionCode code{bytecode, proto, roblox, insts, order, static_cast<int>(proto.code.size())};
  const std::vector<int> nodes = factsteps::graphNodes(code);
  const std::size_t dense = denseSizeFor(nodes);

  ClosureCaptureMap closures;
  // Passing no flag vector leaves claims unrecorded, so there is nothing here to reject a stray
  // CAPTURE with.
  MORDWYN_TRY(factsteps::collectClosures(code, closures, nullptr));
  PcLists successors(dense), preds(dense);
  MORDWYN_TRY(factsteps::buildGraph(code, successors, preds));
  PcMap<std::optional<bytecode::Instruction>> latches;
  factsteps::findLatches(code, preds, latches);

  Facts f;
  f.uses = PcMasks(dense);
  f.defs = PcMasks(dense);
  f.writes = PcMasks(dense);
  // Closures, graph, latches and these kills are working data for liveness and end with the call;
  // their fields in the returned Facts stay empty.
  EdgeKillMap kills;
  MORDWYN_TRY(factsteps::effectsAndLoopKills(code, closures, latches, f.uses, f.defs, f.writes, kills));
  LivenessResult live = liveness(nodes, flattenSuccessors(nodes, successors), f.uses, f.defs, kills);
  f.liveIn = std::move(live.liveIn);
  f.liveOut = std::move(live.liveOut);
  return f;
}

}  // namespace mordwyn::decompiler::flow
