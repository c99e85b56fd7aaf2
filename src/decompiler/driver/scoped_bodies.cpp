#include "decompiler/driver/scoped_bodies.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "decompiler/driver/region_walker.h"
#include "decompiler/function/leading_parenthesis.h"
#include "decompiler/function/scopes.h"
#include "decompiler/passes/closed_units.h"
#include "decompiler/passes/local_declarations.h"

namespace mordwyn::decompiler {

Result<regionResult> body(Function& fn, int start, int end, loopInfo* loop, int join, const bodyScope& bodyScope) {
  const Lines& prologue = bodyScope.prologue;
  scopeResult s = scope(fn, start, end, bodyScope.extra);
  const std::optional<regMask> regs = s.regs;
  Result<regionResult> walked = [&]() -> Result<regionResult> {
    // Popped however the walk ends.
    const Function::scopeGuard guard(fn, scopeEntry{std::move(s.pcs), start, regs});
    return region(fn, start, end, loop, true, join, nullptr);
  }();
  if (!walked.ok()) return walked.takeError();
  regionResult r = std::move(walked).value();

  // The prologue's last line ends in a name; a first statement opening
  // with "(" would read as a call of it.
  Lines lines = prologue;
  if (!prologue.empty()) separateLeadingParenthesis(r.lines);
  lines.insert(lines.end(), std::make_move_iterator(r.lines.begin()), std::make_move_iterator(r.lines.end()));

  TextSet names;
  if (regs)
    for (int reg : regs->members()) {
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(reg));
      if (!bodyScope.excluded.contains(n)) names.insert(std::move(n));
    }
  if (!names.empty()) {
    lines = DeclareLocals(std::move(lines), names);
    if (!fn.exactMode() && !fn.firstLoadNilLines().empty()) {
      lines = openUnitsLoadNilGroupingReads(fn.emitter().units(), std::move(lines), fn.firstLoadNilLines());
      lines = groupLoadNilSameLineBareLocals(std::move(lines), fn.firstLoadNilLines());
    }
  }

  r.declaresLocal = false;
  for (const std::string& line : lines) {
    if (!line.starts_with("local ")) continue;
    bool fromPrologue = false;
    for (const std::string& p : prologue) fromPrologue = fromPrologue || p == line;
    if (!fromPrologue) {
      r.declaresLocal = true;
      break;
    }
  }
  r.lines = std::move(lines);
  return r;
}

}  // namespace mordwyn::decompiler
