/*
 * Walks a range as its own variable scope and declares the locals that belong to it. The registers
 * are chosen first, the walk runs with that scope entered, and their names are then declared over
 * the prologue and body together. The result also records whether the body itself declares a local
 * at its top level.
 */
#include "decompiler/driver/scoped_bodies.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "decompiler/driver/emission_driver.h"
#include "decompiler/driver/leading_parenthesis.h"
#include "decompiler/driver/region_walker.h"
#include "decompiler/function/scopes.h"
#include "decompiler/passes/closed_units.h"
#include "decompiler/passes/declare_locals.h"

namespace mordwyn::decompiler::driver {

Result<structure::RegionResult> body(function::Function& fn, int start, int end, structure::LoopInfo* loop, int join, const structure::BodyScope& bodyScope) {
  const text::Lines& prologue = bodyScope.prologue;
  function::ScopeResult s = function::scope(fn, start, end, bodyScope.extra);
  const std::optional<flow::RegMask> regs = s.regs;
  // The scope is left when this lambda returns, so the names below are resolved outside it.
  Result<structure::RegionResult> walked = [&]() -> Result<structure::RegionResult> {
    // Popped however the walk ends.
    const function::Function::ScopeGuard guard(fn, function::ScopeEntry{std::move(s.pcs), start, regs});
    return region(fn, start, end, loop, true, join, nullptr);
  }();
  if (!walked.ok()) return walked.takeError();
  structure::RegionResult r = std::move(walked).value();

  text::Lines lines;
  if (prologue.empty()) {
    lines = std::move(r.lines);
  } else {
    // The prologue's last line ends in a name; a first statement opening
    // with "(" would read as a call of it.
    separateLeadingParenthesis(r.lines);
    lines.reserve(prologue.size() + r.lines.size());
    lines.assign(prologue.begin(), prologue.end());
    lines.insert(lines.end(), std::make_move_iterator(r.lines.begin()), std::make_move_iterator(r.lines.end()));
  }

  text::TextSet names;
  if (regs)
    for (int reg : regs->members()) {
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(reg));
      // Excluded names are ones this scope must not declare, even though their registers belong to
      // it.
      if (!bodyScope.excluded.contains(n)) names.insert(std::move(n));
    }
  if (!names.empty()) {
    lines = passes::declareLocals(std::move(lines), names);
    if (!fn.exactMode() && !fn.firstLoadNilLines().empty()) {
      lines = passes::openUnitsLoadNilGroupingReads(closedUnits(fn.emitter()), std::move(lines), fn.firstLoadNilLines());
      lines = passes::groupLoadNilSameLineBareLocals(std::move(lines), fn.firstLoadNilLines());
    }
  }

  r.declaresLocal = false;
  for (const std::string& line : lines) {
    // Nested declarations are indented and so do not match. A line equal to a prologue line is not
    // counted either: with the prologue "local x = y", that line alone leaves the result false.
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

}  // namespace mordwyn::decompiler::driver
