#include "decompiler/bytecode/decoded_program.h"

namespace mordwyn::decompiler {

DecodedProgram::DecodedProgram(const Bytecode& bytecode, bool roblox) : roblox_(roblox) {
  protos_.reserve(bytecode.Protos.size());
  for (const Proto& proto : bytecode.Protos) protos_.push_back(decodeInstructions(roblox, proto));
}

bool DecodedProgram::complete() const {
  if (protos_.empty()) return false;
  for (const Result<DecodedInstructions>& proto : protos_)
    if (!proto.ok()) return false;
  return true;
}

void DecodedProgram::redecode(const Bytecode& bytecode, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= protos_.size() ||
      static_cast<std::size_t>(index) >= bytecode.Protos.size())
    return;
  protos_[static_cast<std::size_t>(index)] =
      decodeInstructions(roblox_, bytecode.Protos[static_cast<std::size_t>(index)]);
}

}  // namespace mordwyn::decompiler
