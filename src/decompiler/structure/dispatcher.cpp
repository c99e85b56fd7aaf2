/*
 * Turns the flow facts of a function into the text of a state machine over code positions.
 * newDispatcher collects the positions where blocks start and the latch of each for loop, then
 * refuses code with a jump into a loop that is not active at its source. With that state, setup
 * writes the prologue, while region walks a range, asks instruction for the text of each step,
 * cuts blocks at the boundaries and hands them to switchBlocks. Blocks pass control on by
 * assigning pcVar, which the emitted while loop tests again.
 */
#include "decompiler/structure/dispatcher.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::structure {
namespace {

bool isJumpName(const bytecode::Instruction& ins) { return ins.name.starts_with("JUMP"); }

// The for loops active at each asked position (body and latch, not the
// prep), as indexes into a list of distinct active lists.
struct ActiveLoops {
  std::vector<std::vector<int>> lists;
  // Asked position -> index into lists; neighbouring positions inside the same loops share one
  // index.
  std::unordered_map<int, int> at;
};

// Sweeps the sorted positions once against the enter and leave events of all loops. A loop whose
// body starts at 5 and whose latch ends at 12 is active for 5 to 11, so neither its prep nor its
// exit counts as inside.
Result<ActiveLoops> computeActive(const Dispatcher& d, std::vector<int> positions) {
  struct Event {
    int pos;
    bool enter;
    int prep;
  };
  std::vector<Event> events;
  events.reserve(d.loops.size() * 2);
  for (const auto& [prep, latch] : d.loops) {
    events.push_back({d.instructions->get(prep)->nextPC, true, prep});
    events.push_back({latch.nextPC, false, prep});
  }
  // Ties may fall in either order: events of different loops touch different entries of the set,
  // which is read after the whole tie is applied.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.pos < b.pos; });
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

  ActiveLoops out;
  std::set<int> active;
  // Starts true so that the first position gets a list even when no loop is active; otherwise its
  // index would be -1.
  bool changed = true;
  std::size_t e = 0;
  for (int x : positions) {
    for (; e < events.size() && events[e].pos <= x; ++e) {
      changed = true;
      if (events[e].enter)
        active.insert(events[e].prep);
      else
        active.erase(events[e].prep);
    }
    if (changed) {
      // Checked at the asked positions, before any text is built for the nested loops.
      if (active.size() > static_cast<std::size_t>(kMaxDispatchLoopDepth))
        return Error::decompile("Control flow is too deeply nested");
      out.lists.emplace_back(active.begin(), active.end());
      changed = false;
    }
    out.at.emplace(x, static_cast<int>(out.lists.size()) - 1);
  }
  return out;
}

// The lists are sorted by prep position, so outer loops come before the loops nested in them. From
// {4, 9} a jump to {4} or {} leaves loops and passes, while a jump to {4, 15} enters one and
// fails.
bool isPrefix(const std::vector<int>& shorter, const std::vector<int>& longer) {
  return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

}  // namespace

// The Dispatcher keeps pointers to fn and to its instruction map, so both must outlive it. The
// jump check needs the complete loops map and therefore runs after the pass that fills it.
Result<Dispatcher> newDispatcher(StructureContext& fn) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  Dispatcher d;
  d.fn = &fn;
  d.proto = &fn.proto();
  const flow::Facts& f = fn.flowFacts();
  d.instructions = &f.instructions;
  d.prefix = fn.prefix();
  d.pcVar = d.prefix + "_pc";
  d.topVar = d.prefix + "_top";
  d.registersVar = fn.registersTable();
  d.indexVar = d.prefix + "_slot";
  const int length = static_cast<int>(d.proto->code.size());
  // Both ends are boundaries, so a block starts at 0 and the walk is cut at the end of the code.
  d.boundaries = {0, length};

  for (int pc : f.pcOrder) {
    const bytecode::Instruction* insp = f.instructions.get(pc);
    if (insp == nullptr) continue;
    const bytecode::Instruction& ins = *insp;
    if (isJumpName(ins)) {
      d.boundaries.insert(fn.target(ins));
      d.boundaries.insert(ins.nextPC);
    } else if (ins.is(bytecode::op::LOADB) && ins.c != 0) {
      // A LOADB with a nonzero c also jumps: with nextPC 8 and c 1 it goes on at 9, so blocks
      // start at 9 and at the skipped 8.
      d.boundaries.insert(ins.nextPC + ins.c);
      d.boundaries.insert(ins.nextPC);
    } else if (ins.is(bytecode::op::RETURN)) {
      d.boundaries.insert(ins.nextPC);
    }
    if (t.forPrepOps.contains(ins)) {
      // The prep starts a block of its own, so a jump to it can select the whole for statement.
      d.boundaries.insert(ins.pc);
      d.boundaries.insert(fn.target(ins));
      // The latch of the flow facts, as in structured emission. Each
      // iteration restarts the nested state machine at the body start, which
      // runs alike to wherever a latch threaded through the body's leading
      // jump goes.
      const std::optional<bytecode::Instruction>* latch = f.latches.find(ins.pc);
      if (latch == nullptr || !latch->has_value())
        return Error::decompile(format("Invalid for-loop latch at word %d", ins.pc));
      d.loops.emplace(ins.pc, **latch);
      d.boundaries.insert((*latch)->nextPC);
    }
  }

  // A jump may leave any number of for loops but enter one only through its prep.
  struct JumpEdge {
    int from;
    int to;
  };
  // A prep whose loop is too long for its own jump reaches its latch or exit
  // through a JUMPX placed just for it; that JUMPX belongs to the prep, and
  // the generated for statement never runs it.
  std::set<int> prepTrampolines;
  // Both the prep and its lookup are known to exist here, because loops is filled from
  // instructions found in the pass above.
  for (const auto& [prep, latch] : d.loops) {
    const bytecode::Instruction* p = f.instructions.get(prep);
    const bytecode::Instruction* first = f.instructions.get(p->pc + p->d + 1);
    if (first != nullptr && first->is(bytecode::op::JUMPX)) prepTrampolines.insert(first->pc);
  }
  std::vector<JumpEdge> edges;
  for (int pc : f.pcOrder) {
    const bytecode::Instruction* ins = f.instructions.get(pc);
    if (ins == nullptr || prepTrampolines.contains(pc)) continue;
    // FORNPREP is listed because it can skip the loop. A FORGPREP form goes to its latch, which
    // counts as inside the loop, so listing it would refuse every ordinary generic loop.
    if (isJumpName(*ins) || ins->is(bytecode::op::FORNPREP))
      edges.push_back({pc, fn.target(*ins)});
    else if (ins->is(bytecode::op::LOADB) && ins->c != 0)
      edges.push_back({pc, ins->nextPC + ins->c});
  }
  if (!d.loops.empty() && !edges.empty()) {
    std::vector<int> asked;
    asked.reserve(edges.size() * 2);
    for (const JumpEdge& e : edges) {
      asked.push_back(e.from);
      asked.push_back(e.to);
    }
    MORDWYN_ASSIGN_OR_RETURN(ActiveLoops active, computeActive(d, std::move(asked)));
    for (const JumpEdge& e : edges) {
      const std::vector<int>& from = active.lists[static_cast<std::size_t>(active.at.at(e.from))];
      const std::vector<int>& to = active.lists[static_cast<std::size_t>(active.at.at(e.to))];
      if (!isPrefix(to, from))
        return Error::decompile(format("Branch enters an inactive for-loop body at word %d", e.from));
    }
  }
  return d;
}

Result<std::string> Dispatcher::reg(int r) const {
  MORDWYN_TRY(fn->checkRegister(r));
  return format("%s[%d][1]", registersVar.c_str(), r);
}

Result<text::Lines> Dispatcher::setup() const {
  text::Lines out;
  out.push_back(format("local %s = {}", registersVar.c_str()));
  out.push_back(format("for %s = 0, %d do", indexVar.c_str(), proto->stackSize - 1));
  out.push_back(format("    %s[%s] = {}", registersVar.c_str(), indexVar.c_str()));
  out.emplace_back("end");
  // The cells must exist before the parameters are stored through them.
  for (int j = 0; j < proto->parameters; ++j) {
    MORDWYN_ASSIGN_OR_RETURN(std::string cell, reg(j));
    out.push_back(cell + " = " + fn->names().parameterName(j));
  }
  out.push_back(format("local %s = 0; local %s = %d", pcVar.c_str(), topVar.c_str(), proto->stackSize));
  return out;
}

// Blocks are built in ascending order of position, as the binary split in switchInto requires. The
// outer loop starts each block where the last one stopped.
Result<text::Lines> Dispatcher::region(int start, int end) {
  std::vector<DispatchBlock> blocks;
  for (int c = start; c < end;) {
    DispatchBlock blk{c, {}};
    int d = c;
    while (d < end) {
      const bytecode::Instruction* ins = instructions->get(d);
      if (ins == nullptr) return Error::decompile(format("Invalid block boundary at word %d", d));
      MORDWYN_ASSIGN_OR_RETURN(DispatchStep step, instruction(end, *ins));
      // In exact mode every instruction's text carries its line, not only
      // the text of the statement translation.
      if (fn->exactLineTags().on() && !step.lines.empty() && !text::parseExactLineTag(step.lines.front()))
        if (std::string tag = fn->exactLineTagAt(ins->pc); !tag.empty()) blk.body.push_back(std::move(tag));
      for (std::string& line : step.lines) blk.body.push_back(std::move(line));
      // Every step moves forward, so the walk ends.
      d = std::max(step.next, d + 1);
      // A terminated step has settled where control goes in its own lines, so no assignment may
      // follow it.
      if (step.terminated) break;
      if (d == end || boundaries.contains(d)) {
        // Falling into the next block needs an explicit assignment; without it the while loop
        // would pick the same block again.
        blk.body.push_back(format("%s = %d", pcVar.c_str(), d));
        break;
      }
    }
    blocks.push_back(std::move(blk));
    c = d;
  }
  if (blocks.empty()) return text::Lines{};
  text::Lines out;
  // A position outside the range ends this loop and stays in the shared variable for the code
  // around it.
  out.push_back(format("while %s >= %d and %s < %d do", pcVar.c_str(), start, pcVar.c_str(), end));
  for (std::string& line : switchBlocks(blocks)) out.push_back("    " + line);
  out.emplace_back("end");
  return out;
}

namespace {

// Needs hi > lo and blocks sorted by start. Starts 0, 3 and 7 split at 3 first, then the right
// half splits at 7. A leaf still tests for equality: position 4 reaches the leaf of 3 and raises
// the error instead of running the wrong block.
void switchInto(const Dispatcher& d, const std::vector<DispatchBlock>& blocks, std::size_t lo, std::size_t hi,
                const std::string& indent, text::Lines& out) {
  const std::string inner = indent + "    ";
  if (hi - lo == 1) {
    const DispatchBlock& b = blocks[lo];
    out.push_back(indent + format("if %s == %d then", d.pcVar.c_str(), b.start));
    for (const std::string& line : b.body) out.push_back(inner + line);
    out.push_back(indent + "else");
    out.push_back(inner + "error(\"Invalid recovered control-flow target\")");
    out.push_back(indent + "end");
    return;
  }
  const std::size_t m = lo + (hi - lo) / 2;
  out.push_back(indent + format("if %s < %d then", d.pcVar.c_str(), blocks[m].start));
  switchInto(d, blocks, lo, m, inner, out);
  out.push_back(indent + "else");
  switchInto(d, blocks, m, hi, inner, out);
  out.push_back(indent + "end");
}

}  // namespace

text::Lines Dispatcher::switchBlocks(const std::vector<DispatchBlock>& blocks) const {
  text::Lines out;
  // An empty range would never reach the single-block case and would recurse without end.
  if (!blocks.empty()) switchInto(*this, blocks, 0, blocks.size(), "", out);
  return out;
}

}  // namespace mordwyn::decompiler::structure
