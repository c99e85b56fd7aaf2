#include "decompiler/structure/while_repeat.h"

#include <optional>
#include <string>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"
#include "decompiler/structure/if_lines.h"
#include "decompiler/structure/loop_discovery.h"
#include "decompiler/structure/loop_text.h"

namespace mordwyn::decompiler::structure {
namespace {

void appendIndented(text::Lines& out, text::Lines body) {
  for (std::string& l : text::indentLines(std::move(body))) out.push_back(std::move(l));
}

void appendSplit(text::Lines& out, const std::string& text) {
  for (std::string& l : splitAtNewlines(text)) out.push_back(std::move(l));
}


text::Lines untilLoop(const StructureContext& fn, text::Lines body, int untilPC, const std::string& cond) {
  text::Lines out{"repeat"};
  // The until line's tag sits at the body's depth: the condition reads the
  // body's locals, so nothing may take the tag for the end of the body.
  if (std::string tag = fn.exactLineTagAt(untilPC); !tag.empty()) body.push_back(std::move(tag));
  appendIndented(out, std::move(body));
  appendSplit(out, "until " + cond);
  return out;
}

Result<text::Lines> whileLoop(StructureContext& fn, LoopInfo& loop) {
  const int head = loop.head.value(), latch = loop.latch.value();
  MORDWYN_ASSIGN_OR_RETURN(RegionResult r, fn.walkBody(head, latch, &loop, -1, {}));
  if (!r.leadingCond && r.trailingCond && !loop.hasContinue && !isWhileTrueByLineInfo(fn, loop, r.trailingPC)) {
    if (std::optional<text::Lines> s = stripTrailingRepeatBreak(r.lines, *r.trailingCond)) {
      if (fn.exactMode())
        while (!s->empty() && text::parseExactLineTag(s->back()).has_value()) s->pop_back();
      return untilLoop(fn, std::move(*s), r.trailingPC, *r.trailingCond);
    }
  }
  text::Lines out;
  // The smaller positive line of the head and the latch.
  int w = fn.lineAt(head);
  const int l = fn.lineAt(latch);
  if (l > 0 && (w <= 0 || l < w)) w = l;
  if (std::string tag = fn.exactLineTag(w); !tag.empty()) out.push_back(std::move(tag));
  appendSplit(out, "while " + r.leadingCond.value_or("true") + " do");
  appendIndented(out, unnestLoopGuardElse(std::move(r.lines)));
  out.emplace_back("end");
  return out;
}

Result<text::Lines> repeatLoop(StructureContext& fn, LoopInfo& loop) {
  const int head = loop.head.value(), latchPC = loop.latch.value();
  const bytecode::Instruction* latch = fn.flowFacts().instructions.get(latchPC);
  // The compiler closes a repeat loop with a conditional test; a bare
  // backward jump here is hand-made flow that the dispatch form handles.
  if (latch == nullptr || !bytecode::isTestOp(*latch))
    return Error::unstructured(format("Loop latch at word %d is not a conditional test", latchPC));
  MORDWYN_ASSIGN_OR_RETURN(RegionResult r, fn.walkRegion(head, latchPC, &loop, -1, latch));
  if (r.terminated) return Error::unstructured("Repeat body never reaches its condition");
  return untilLoop(fn, std::move(r.lines), latchPC, r.trailingCond.value_or(""));
}

}  // namespace

Result<text::Lines> emitLoop(StructureContext& fn, LoopInfo& loop) {
  if (loop.kind == LoopKind::whileLoop) return whileLoop(fn, loop);
  return repeatLoop(fn, loop);
}

}  // namespace mordwyn::decompiler::structure
