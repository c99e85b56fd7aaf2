#include "decompiler/structure/dispatcher.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler {
namespace {

bool isJumpName(const Instruction& ins) { return ins.Name.starts_with("JUMP"); }

// The for loops active at each asked position (body and latch, not the
// prep), as indexes into a list of distinct active lists.
struct activeLoops {
  std::vector<std::vector<int>> lists;
  std::unordered_map<int, int> at;
};

Result<activeLoops> computeActive(const dispatcher& d, std::vector<int> positions) {
  struct event {
    int pos;
    bool enter;
    int prep;
  };
  std::vector<event> events;
  events.reserve(d.loops.size() * 2);
  for (const auto& [prep, latch] : d.loops) {
    events.push_back({d.instructions->get(prep)->NextPC, true, prep});
    events.push_back({latch.NextPC, false, prep});
  }
  std::sort(events.begin(), events.end(), [](const event& a, const event& b) { return a.pos < b.pos; });
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

  activeLoops out;
  std::set<int> active;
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
      if (active.size() > static_cast<std::size_t>(kMaxDispatchLoopDepth))
        return Error::decompile("Control flow is too deeply nested");
      out.lists.emplace_back(active.begin(), active.end());
      changed = false;
    }
    out.at.emplace(x, static_cast<int>(out.lists.size()) - 1);
  }
  return out;
}

bool isPrefix(const std::vector<int>& shorter, const std::vector<int>& longer) {
  return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

}  // namespace

Result<dispatcher> newDispatcher(structureContext& fn) {
  const OpcodeTables& t = opcodeTables();
  dispatcher d;
  d.fn = &fn;
  d.proto = &fn.proto();
  const facts& f = fn.flowFacts();
  d.instructions = &f.instructions;
  d.prefix = fn.prefix();
  d.pcVar = d.prefix + "_pc";
  d.topVar = d.prefix + "_top";
  d.registersVar = d.prefix + "_registers";
  d.indexVar = d.prefix + "_slot";
  const int length = static_cast<int>(d.proto->Code.size());
  d.boundaries = {0, length};

  for (int pc : f.pcOrder) {
    const Instruction* insp = f.instructions.get(pc);
    if (insp == nullptr) continue;
    const Instruction& ins = *insp;
    if (isJumpName(ins)) {
      d.boundaries.insert(fn.target(ins));
      d.boundaries.insert(ins.NextPC);
    } else if (ins.is(op::LOADB) && ins.C != 0) {
      d.boundaries.insert(ins.NextPC + ins.C);
      d.boundaries.insert(ins.NextPC);
    } else if (ins.is(op::RETURN)) {
      d.boundaries.insert(ins.NextPC);
    }
    if (t.forPrepOps.contains(ins)) {
      d.boundaries.insert(ins.PC);
      d.boundaries.insert(fn.target(ins));
      // The latch of the flow facts, as in structured emission. Each
      // iteration restarts the nested state machine at the body start, which
      // runs alike to wherever a latch threaded through the body's leading
      // jump goes.
      const std::optional<Instruction>* latch = f.latches.find(ins.PC);
      if (latch == nullptr || !latch->has_value())
        return Error::decompile(format("Invalid for-loop latch at word %d", ins.PC));
      d.loops.emplace(ins.PC, **latch);
      d.boundaries.insert((*latch)->NextPC);
    }
  }

  // A jump may leave any number of for loops but enter one only through its prep.
  struct jumpEdge {
    int from;
    int to;
  };
  // A prep whose loop is too long for its own jump reaches its latch or exit
  // through a JUMPX placed just for it; that JUMPX belongs to the prep, and
  // the generated for statement never runs it.
  std::set<int> prepTrampolines;
  for (const auto& [prep, latch] : d.loops) {
    const Instruction* p = f.instructions.get(prep);
    const Instruction* first = f.instructions.get(p->PC + p->D + 1);
    if (first != nullptr && first->is(op::JUMPX)) prepTrampolines.insert(first->PC);
  }
  std::vector<jumpEdge> edges;
  for (int pc : f.pcOrder) {
    const Instruction* ins = f.instructions.get(pc);
    if (ins == nullptr || prepTrampolines.contains(pc)) continue;
    if (isJumpName(*ins) || ins->is(op::FORNPREP))
      edges.push_back({pc, fn.target(*ins)});
    else if (ins->is(op::LOADB) && ins->C != 0)
      edges.push_back({pc, ins->NextPC + ins->C});
  }
  if (!d.loops.empty() && !edges.empty()) {
    std::vector<int> asked;
    asked.reserve(edges.size() * 2);
    for (const jumpEdge& e : edges) {
      asked.push_back(e.from);
      asked.push_back(e.to);
    }
    MORDWYN_ASSIGN_OR_RETURN(activeLoops active, computeActive(d, std::move(asked)));
    for (const jumpEdge& e : edges) {
      const std::vector<int>& from = active.lists[static_cast<std::size_t>(active.at.at(e.from))];
      const std::vector<int>& to = active.lists[static_cast<std::size_t>(active.at.at(e.to))];
      if (!isPrefix(to, from))
        return Error::decompile(format("Branch enters an inactive for-loop body at word %d", e.from));
    }
  }
  return d;
}

Result<std::string> dispatcher::reg(int r) const {
  MORDWYN_TRY(fn->checkRegister(r));
  return format("%s[%d][1]", registersVar.c_str(), r);
}

Result<Lines> dispatcher::setup() const {
  Lines out;
  out.push_back(format("local %s = {}", registersVar.c_str()));
  out.push_back(format("for %s = 0, %d do", indexVar.c_str(), proto->StackSize - 1));
  out.push_back(format("    %s[%s] = {}", registersVar.c_str(), indexVar.c_str()));
  out.emplace_back("end");
  for (int j = 0; j < proto->Parameters; ++j) {
    MORDWYN_ASSIGN_OR_RETURN(std::string cell, reg(j));
    out.push_back(cell + " = " + fn->names().parameterName(j));
  }
  out.push_back(format("local %s = 0; local %s = %d", pcVar.c_str(), topVar.c_str(), proto->StackSize));
  return out;
}

Result<Lines> dispatcher::region(int start, int end) {
  std::vector<dispatchBlock> blocks;
  for (int c = start; c < end;) {
    dispatchBlock blk{c, {}};
    int d = c;
    while (d < end) {
      const Instruction* ins = instructions->get(d);
      if (ins == nullptr) return Error::decompile(format("Invalid block boundary at word %d", d));
      MORDWYN_ASSIGN_OR_RETURN(dispatchStep step, instruction(end, *ins));
      for (std::string& line : step.lines) blk.body.push_back(std::move(line));
      // Every step moves forward, so the walk ends.
      d = std::max(step.next, d + 1);
      if (step.terminated) break;
      if (d == end || boundaries.contains(d)) {
        blk.body.push_back(format("%s = %d", pcVar.c_str(), d));
        break;
      }
    }
    blocks.push_back(std::move(blk));
    c = d;
  }
  if (blocks.empty()) return Lines{};
  Lines out;
  out.push_back(format("while %s >= %d and %s < %d do", pcVar.c_str(), start, pcVar.c_str(), end));
  for (std::string& line : switchBlocks(blocks)) out.push_back("    " + line);
  out.emplace_back("end");
  return out;
}

namespace {

void switchInto(const dispatcher& d, const std::vector<dispatchBlock>& blocks, std::size_t lo, std::size_t hi,
                const std::string& indent, Lines& out) {
  const std::string inner = indent + "    ";
  if (hi - lo == 1) {
    const dispatchBlock& b = blocks[lo];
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

Lines dispatcher::switchBlocks(const std::vector<dispatchBlock>& blocks) const {
  Lines out;
  if (!blocks.empty()) switchInto(*this, blocks, 0, blocks.size(), "", out);
  return out;
}

}  // namespace mordwyn::decompiler
