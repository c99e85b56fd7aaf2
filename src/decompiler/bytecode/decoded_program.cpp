/*
 * Holds one decoding result for each prototype, at that prototype's own index. A failed decoding
 * is stored as an error in its slot and does not stop the others.
 */
#include "decompiler/bytecode/decoded_program.h"

namespace mordwyn::decompiler::bytecode {

DecodedProgram::DecodedProgram(const Bytecode& bytecode, bool roblox) : roblox_(roblox) {
  protos_.reserve(bytecode.protos.size());
  for (const Proto& proto : bytecode.protos) protos_.push_back(decodeInstructions(roblox, proto));
}

bool DecodedProgram::complete() const {
  if (protos_.empty()) return false;
  for (const Result<DecodedInstructions>& proto : protos_)
    if (!proto.ok()) return false;
  return true;
}

void DecodedProgram::redecode(const Bytecode& bytecode, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= protos_.size() ||
      static_cast<std::size_t>(index) >= bytecode.protos.size())
    return;
  // The whole result is replaced, so an earlier error can give way to a decoding, or the reverse.
  protos_[static_cast<std::size_t>(index)] =
      decodeInstructions(roblox_, bytecode.protos[static_cast<std::size_t>(index)]);
}

}  // namespace mordwyn::decompiler::bytecode
