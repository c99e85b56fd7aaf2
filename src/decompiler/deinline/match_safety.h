// The last test on a found inlined copy: replacing its window by a call must
// fit the register limit, no jump from outside may land inside the window,
// and nothing the window writes may be needed after it except the result.
#pragma once

#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/deinline/inline_match.h"
#include "decompiler/deinline/proto_info.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::deinline {

// `liveness` are the caller's facts (defs and liveIn are read).
bool isMatchSafe(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, const flow::Facts& liveness,
                 const InlineMatch& match);

}  // namespace mordwyn::decompiler::deinline
