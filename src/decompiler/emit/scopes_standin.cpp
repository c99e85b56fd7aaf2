/*
 * Walks a body through region and puts the prologue in front of the lines it returns; the extra
 * registers and excluded names have no effect here.
 */
#include "decompiler/emit/scopes_standin.h"

#include <utility>

namespace mordwyn::decompiler {

std::optional<int> findDoBlock(Function&, int, int, int, const loopInfo*) { return std::nullopt; }

Result<regionResult> body(Function& fn, int start, int end, loopInfo* loop, int depth, int join, const regMask&,
                          const std::unordered_set<std::string>&, const Lines& prologue) {
  MORDWYN_ASSIGN_OR_RETURN(regionResult r, region(fn, start, end, loop, depth, true, join, nullptr));
  if (!prologue.empty()) {
    // The prologue is const and is copied, while the walked lines are moved behind it.
    Lines lines = prologue;
    lines.insert(lines.end(), std::make_move_iterator(r.lines.begin()), std::make_move_iterator(r.lines.end()));
    r.lines = std::move(lines);
  }
  r.declaresLocal = false;
  return r;
}

}  // namespace mordwyn::decompiler
