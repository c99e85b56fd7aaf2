/*
 * Saves the ledger and any block on construction, and restores both on destruction unless
 * committed.
 */
#include "decompiler/expr/attempt.h"

#include <utility>

namespace mordwyn::decompiler::expr {

Attempt::Attempt(FunctionContext& fn, Block* b) : fn_(fn), block_(b), ledger_(fn.ledger().save()) {
  if (block_ != nullptr) held_ = block_->save();
}

Attempt::~Attempt() {
  if (committed_) return;
  // The save point is moved out, since it is used at most once.
  if (block_ != nullptr && held_) block_->restore(std::move(*held_));
  fn_.ledger().restore(ledger_);
}

}  // namespace mordwyn::decompiler::expr
