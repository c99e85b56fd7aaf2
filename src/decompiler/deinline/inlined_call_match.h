// Whether the body of a small function, as the compiler copies it into a
// caller, begins at a given instruction of that caller.
#pragma once

#include <optional>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/deinline/inline_match.h"
#include "decompiler/deinline/proto_info.h"

namespace mordwyn::decompiler::deinline {

// Matches the callee's body against the caller's code from order index
// `start`. Both prototypes need one line entry per code word: the copy keeps
// the callee's lines, which is what tells it from look-alike code.
std::optional<InlineMatch> matchInlinedCall(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int caller,
                                            int start, int callee);

}  // namespace mordwyn::decompiler::deinline
