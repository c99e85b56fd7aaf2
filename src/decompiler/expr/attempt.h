// One speculative attempt: structuring tries a reading of some code (a value
// region, a then part, the operand code of a condition chain) and drops it
// when it does not fit.
//
// Beginning an attempt marks what the function's emission has accumulated
// (its ledger: helper locals, hoisted functions, covered captures, closure
// hints, extra locals) and, when the attempt writes into a block, what that
// block holds. Unless the attempt is committed, ending it (leaving its scope,
// on any path) puts both back, so a refused attempt leaves no trace in
// either. Names handed out meanwhile stay handed out, and registers marked
// assigned stay marked. Attempts nest: each one restores its own mark.
#pragma once

#include <optional>

#include "decompiler/expr/block.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/expr/function_ledger.h"

namespace mordwyn::decompiler::expr {

class Attempt {
 public:
  // Begins an attempt over fn and, when b is not null, over b.
  explicit Attempt(FunctionContext& fn, Block* b = nullptr);
  ~Attempt();
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  // Keeps what the attempt did.
  void commit() { committed_ = true; }

 private:
  FunctionContext& fn_;
  Block* block_;
  FunctionLedger::Mark ledger_;
  std::optional<Block::SavePoint> held_;
  bool committed_ = false;
};

}  // namespace mordwyn::decompiler::expr
