// Every prototype of one bytecode decoded once, in one encoding. A request
// decodes its bytecode once; level detection decodes again only the
// prototypes its rewrite changes; after that every stage only reads the
// program (fact workers concurrently).
#pragma once

#include <cstddef>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"

namespace mordwyn::decompiler::bytecode {

class DecodedProgram {
 public:
  // No prototypes: every reader decodes for itself.
  DecodedProgram() = default;
  DecodedProgram(const Bytecode& bytecode, bool roblox);

  // Prototype `index`'s decoding or its decoder error; null beyond the program.
  const Result<DecodedInstructions>* find(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= protos_.size()) return nullptr;
    return &protos_[static_cast<std::size_t>(index)];
  }
  std::size_t size() const { return protos_.size(); }
  // The program covers prototypes and every one of them decoded.
  bool complete() const;

  // Decodes prototype `index` of `bytecode` again after its code changed;
  // nothing happens beyond the program.
  void redecode(const Bytecode& bytecode, int index);

 private:
  bool roblox_ = false;
  std::vector<Result<DecodedInstructions>> protos_;
};

}  // namespace mordwyn::decompiler::bytecode
