// Re-emitting one function with each inlined window replaced by a call of
// the function it was copied from, and CAPTUREs added after closure
// creations; jumps, lines and debug ranges follow the new positions.
#pragma once

#include <map>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/deinline/inline_match.h"
#include "decompiler/deinline/proto_info.h"
#include "decompiler/flow/closure_capture_info.h"

namespace mordwyn::decompiler::deinline {

// One CAPTURE to insert: register `reg` by value, or the parent's upvalue `reg`.
struct DeinlineCapAdd {
  flow::CaptureKind kind = flow::CaptureKind::byValue;
  int reg = 0;
};

struct DeinlinePairKey {
  int caller = 0;
  int callee = 0;
  auto operator<=>(const DeinlinePairKey&) const = default;
};

// How a function reaches a callee's closure: -1 from the creating register
// (it creates the closure itself), otherwise the index of its upvalue.
using DeinlinePairTable = std::map<DeinlinePairKey, int>;

// Old position -> CAPTUREs to write just before it.
using DeinlineCapAdds = std::map<int, std::vector<DeinlineCapAdd>>;

// The rebuilt prototype, or false (and `out` reset) when a jump or skip
// would land inside a replaced window or its offset no longer fits.
bool rewriteProto(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int index,
                  const std::vector<InlineMatch>& matches, const DeinlineCapAdds* captures,
                  const DeinlinePairTable& pairs, bool roblox, bytecode::Proto& out);

}  // namespace mordwyn::decompiler::deinline
