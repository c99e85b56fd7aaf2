// Scopes: which generated locals a structured body (a loop body, an if
// part, a do block) may declare, and the reachability walks that decide it.
//
// Luau reuses a register for a later local once the earlier one is dead, and
// closes a captured local with CLOSEUPVALS before its register is reused. A
// body's scope is the set of positions it covers and the registers that may
// be declared local inside it: touched there, not live when it is entered or
// left, and not a capture that stays open across its edges. The closure
// translation reads the open scopes to decide whether a by-reference capture
// keeps the parent's local (see isClosedAndReusedInScope); the driver's
// scoped bodies (driver/scoped_bodies.h) declare what scope() allows.
//
// Every walk here is an iterative depth-first search with a visited bit per
// position, so the depth of the input never reaches the native stack.
#pragma once

#include <optional>

#include "decompiler/flow/pc_set.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/function/function_state.h"

namespace mordwyn::decompiler::function {

struct ScopeResult {
  flow::PcSet pcs;
  // The registers the body declares; none outside normal mode.
  std::optional<flow::RegMask> regs;
};

// The positions reachable from start over successors, never entering stop
// (when stop >= 0) or a position outside within (when given); start itself
// is tested the same way.
flow::PcSet reach(const Function& fn, int start, const flow::PcSet* within, int stop);

// The positions reachable from start without entering one below lo or, when
// hi >= 0, one at or above hi.
flow::PcSet reachable(const Function& fn, int start, int lo, int hi);

// The scope of [start, end) (end -1: no upper bound). extra are registers
// that may be declared although they are live on entry.
ScopeResult scope(const Function& fn, int start, int end, const flow::RegMask& extra);

// Inside the scope (its positions and start), a CLOSEUPVALS that closes r
// while r is captured is reachable from pc and r is touched again after it.
bool isClosedAndReusedInScope(const Function& fn, const flow::PcSet& pcs, int start, int pc, int r);

// The lifetime of r that the CLOSEUPVALS at closePC ends belongs to a block
// nested in the scope: it lies inside the scope, does not hold its start,
// leaks out along no edge, and can be bypassed from the start or lies inside
// an inner loop of the scope.
bool isNestedClosedLifetime(const Function& fn, int start, const flow::PcSet& pcs, int closePC, int closeNext, int r);

}  // namespace mordwyn::decompiler::function
