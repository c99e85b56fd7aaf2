// The source line each de-inlined call is written on. The copied body keeps
// the callee's lines, so the call's own line is read from the caller code
// around the window: the argument computed just before it, the single use of
// its result just after it, or an estimate from the lines before it.
#pragma once

#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/deinline/inline_match.h"
#include "decompiler/deinline/proto_info.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::deinline {

// Sets `callLine` of every match of `caller` (ascending, not overlapping).
// Does nothing unless the caller has one line entry per code word.
void resolveInlinedCallLines(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, const flow::Facts& liveness,
                             int caller, std::vector<InlineMatch>& matches);

// Some debug local of the caller that is not one copied in with an inlined
// body, named by the source (not a hidden "(...)" local), lives in `reg` at `pc`.
bool isNamedCallerLocVarAt(const std::vector<InlineMatch>& matches, int reg, int pc, const bytecode::Proto& caller);

}  // namespace mordwyn::decompiler::deinline
