#include "decompiler/structure/while_repeat.h"

#include <string>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"
#include "decompiler/structure/if_lines.h"
#include "decompiler/structure/loop_discovery.h"
#include "decompiler/structure/loop_text.h"

namespace mordwyn::decompiler {
namespace {

void appendIndented(Lines& out, Lines body) {
  for (std::string& l : indentLines(std::move(body))) out.push_back(std::move(l));
}

void appendSplit(Lines& out, const std::string& text) {
  for (std::string& l : splitAtNewlines(text)) out.push_back(std::move(l));
}

bool exactLines(const structureContext& fn) { return fn.exactMode() && fn.hasLineInfo(); }

Lines untilLoop(const structureContext& fn, Lines body, int untilPC, const std::string& cond) {
  Lines out{"repeat"};
  // The until line's tag sits at the body's depth: the condition reads the
  // body's locals, so nothing may take the tag for the end of the body.
  if (exactLines(fn) && fn.lineAt(untilPC) > 0) body.push_back(makeExactLineTag(fn.lineAt(untilPC)));
  appendIndented(out, std::move(body));
  appendSplit(out, "until " + cond);
  return out;
}

Result<Lines> whileLoop(structureContext& fn, loopInfo& loop, int depth) {
  MORDWYN_ASSIGN_OR_RETURN(regionResult r, fn.walkBody(loop.head, loop.latch, &loop, depth + 1, -1));
  if (!r.hasLeading && r.hasTrailing && !loop.hasContinue && !isWhileTrueByLineInfo(fn, loop, r.trailingPC)) {
    strippedBody s = stripTrailingRepeatBreak(r.lines, r.trailingCond);
    if (s.ok) {
      if (fn.exactMode())
        while (!s.lines.empty() && parseExactLineTag(s.lines.back()).has_value()) s.lines.pop_back();
      return untilLoop(fn, std::move(s.lines), r.trailingPC, r.trailingCond);
    }
  }
  Lines out;
  if (exactLines(fn)) {
    // The smaller positive line of the head and the latch.
    int w = fn.lineAt(loop.head);
    const int l = fn.lineAt(loop.latch);
    if (l > 0 && (w <= 0 || l < w)) w = l;
    if (w > 0) out.push_back(makeExactLineTag(w));
  }
  appendSplit(out, "while " + (r.hasLeading ? r.leadingCond : std::string("true")) + " do");
  appendIndented(out, unnestLoopGuardElse(std::move(r.lines)));
  out.emplace_back("end");
  return out;
}

Result<Lines> repeatLoop(structureContext& fn, loopInfo& loop, int depth) {
  const Instruction* latch = fn.flowFacts().instructions.get(loop.latch);
  // The compiler closes a repeat loop with a conditional test; a bare
  // backward jump here is hand-made flow that the dispatch form handles.
  if (latch == nullptr || !isTestOp(*latch))
    return Error::unstructured(format("Loop latch at word %d is not a conditional test", loop.latch));
  MORDWYN_ASSIGN_OR_RETURN(regionResult r, fn.walkRegion(loop.head, loop.latch, &loop, depth + 1, true, -1, latch));
  if (r.terminated) return Error::unstructured("Repeat body never reaches its condition");
  return untilLoop(fn, std::move(r.lines), loop.latch, r.trailingCond);
}

}  // namespace

Result<Lines> emitLoop(structureContext& fn, loopInfo& loop, int depth) {
  if (loop.kind == "while") return whileLoop(fn, loop, depth);
  return repeatLoop(fn, loop, depth);
}

}  // namespace mordwyn::decompiler
