// The single instructions of a dispatch block: control transfers as
// assignments to the position variable, calls, returns and open lists
// through the register cells and the dynamic top, for loops as real loops
// around a nested state machine, and everything else through the region
// walker, which in the dispatch form assigns every written register at once.
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/recursion_guard.h"
#include "decompiler/flow/facts.h"
#include "decompiler/structure/condition_leaf.h"
#include "decompiler/structure/dispatcher.h"

namespace mordwyn::decompiler::structure {

Result<std::string> Dispatcher::regList(int first, int count) const {
  std::string out;
  // A count of 0 gives an empty string, which is how a call without arguments gets its empty list.
  for (int i = 0; i < count; ++i) {
    MORDWYN_ASSIGN_OR_RETURN(std::string r, reg(first + i));
    if (i > 0) out += ", ";
    out += r;
  }
  return out;
}

// Copies the open list from register base up to the dynamic top into the argument table, counting
// from 1. With base 3 and top 6, registers 3, 4 and 5 fill slots 1 to 3, and the callers unpack
// top - base = 3 values. That explicit count keeps nil values in the list. A top equal to base is
// valid and means an empty list.
text::Lines Dispatcher::arguments(int base) {
  const std::string a = args();
  text::Lines out;
  out.push_back(format("assert(%s >= %d, \"Invalid recovered dynamic stack\")", topVar.c_str(), base));
  out.push_back(a + " = {}");
  out.push_back(format("for %s = %d, %s - 1 do", indexVar.c_str(), base, topVar.c_str()));
  out.push_back(format("    %s[%s - %d + 1] = %s[%s][1]", a.c_str(), indexVar.c_str(), base, registersVar.c_str(),
                       indexVar.c_str()));
  out.emplace_back("end");
  return out;
}

text::Lines Dispatcher::storeMulti(int base) {
  const std::string m = multi();
  const char* s = indexVar.c_str();
  text::Lines out;
  out.push_back(format("for %s = 1, %s.n do", s, m.c_str()));
  // Registers inside the frame are written through their existing cell, so anything that already
  // refers to the cell sees the new value; positions beyond the frame get a new cell. With base 3,
  // stack size 5 and four results, registers 3 and 4 are updated in place, 5 and 6 get new cells,
  // and the top becomes 7.
  out.push_back(format("    if %d + %s - 1 < %d then", base, s, proto->stackSize));
  out.push_back(format("        %s[%d + %s - 1][1] = %s[%s]", registersVar.c_str(), base, s, m.c_str(), s));
  out.emplace_back("    else");
  out.push_back(format("        %s[%d + %s - 1] = {%s[%s]}", registersVar.c_str(), base, s, m.c_str(), s));
  out.emplace_back("    end");
  out.emplace_back("end");
  out.push_back(format("%s = %d + %s.n", topVar.c_str(), base, m.c_str()));
  return out;
}

// skip is the number of registers from ins.a that precede the written arguments: 1 for the
// function alone, 2 when self follows it. With b = 3 a plain call therefore lists two arguments
// and a method call one.
Result<text::Lines> Dispatcher::call(const std::string& f, int skip, const bytecode::Instruction& ins) {
  text::Lines out;
  std::string argText;
  if (ins.b != 0) {
    if (ins.b < skip) return Error::decompile(format("Invalid call argument count at word %d", ins.pc));
    MORDWYN_ASSIGN_OR_RETURN(argText, regList(ins.a + skip, ins.b - skip));
  } else {
    // Checks the last fixed slot instead of the first argument, because an empty open list may
    // start just past the frame.
    MORDWYN_TRY(fn->checkRegister(ins.a + skip - 1));
    out = arguments(ins.a + skip);
    argText = format("table.unpack(%s, 1, %s - %d)", args().c_str(), topVar.c_str(), ins.a + skip);
  }
  const std::string text = f + "(" + argText + ")";
  // Open results are packed so that their count, nils included, is known; storeMulti then sets the
  // top, so this path must return before the reset at the end.
  if (ins.c == 0) {
    out.push_back(multi() + " = table.pack(" + text + ")");
    for (std::string& line : storeMulti(ins.a)) out.push_back(std::move(line));
    return out;
  }
  if (ins.c == 1) {
    out.push_back(text);
  } else {
    MORDWYN_ASSIGN_OR_RETURN(std::string results, regList(ins.a, ins.c - 1));
    out.push_back(results + " = " + text);
  }
  // A fixed number of results leaves no open list, so the top goes back to the frame size.
  out.push_back(format("%s = %d", topVar.c_str(), proto->stackSize));
  return out;
}

Result<DispatchStep> Dispatcher::namecallPair(const bytecode::Instruction& ins) {
  const bytecode::Instruction* callIns = instructions->get(ins.nextPC);
  if (callIns == nullptr || !(callIns->is(bytecode::op::CALL) || callIns->is(bytecode::op::CALLFB)) || callIns->a != ins.a)
    return Error::decompile(format("NAMECALL without matching CALL at word %d", ins.pc));
  // A block starting at the CALL could be entered without the NAMECALL having run, so the two
  // could not be written as one method call.
  if (boundaries.contains(callIns->pc))
    return Error::decompile(format("Branch splits NAMECALL/CALL at word %d", ins.pc));
  MORDWYN_ASSIGN_OR_RETURN(std::string method, fn->methodName(ins));
  MORDWYN_ASSIGN_OR_RETURN(std::string self, reg(ins.a + 1));
  MORDWYN_ASSIGN_OR_RETURN(std::string object, reg(ins.b));
  DispatchStep step;
  // The object moves into the self cell first, and the call goes through that cell. The colon
  // passes self implicitly, hence the skip of 2 below.
  step.lines.push_back(self + " = " + object);
  MORDWYN_ASSIGN_OR_RETURN(text::Lines callLines, call(self + ":" + method, 2, *callIns));
  for (std::string& line : callLines) step.lines.push_back(std::move(line));
  // Both instructions are consumed, so the walk resumes after the CALL.
  step.next = callIns->nextPC;
  return step;
}

Result<DispatchStep> Dispatcher::single(int end, const bytecode::Instruction& ins) {
  int stop = ins.nextPC;
  if (bytecode::opcodeTables().closureOps.contains(ins)) {
    const flow::ClosureCaptureMap& closures = fn->flowFacts().closures;
    if (auto it = closures.find(ins.pc); it != closures.end()) stop = std::max(stop, it->second.nextPC);
    // The closure and its captures are walked as one range, so no block may begin inside it. If
    // the next word is 11 and the captures end at 13, a boundary at 11 or 12 fails, while one at
    // 13 is fine.
    auto b = boundaries.lower_bound(ins.nextPC);
    if (stop > end || (b != boundaries.end() && *b < stop))
      return Error::decompile(format("Branch splits closure captures at word %d", ins.pc));
  }
  DispatchStep step;
  MORDWYN_ASSIGN_OR_RETURN(step.lines, fn->walkInstruction(ins.pc, stop));
  step.next = stop;
  return step;
}

Result<DispatchStep> Dispatcher::instruction(int end, const bytecode::Instruction& ins) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  DispatchStep step;
  step.next = ins.nextPC;
  if (t.forPrepOps.contains(ins)) return forLoop(end, ins);
  if (t.testOps.contains(ins)) {
    expr::Block scratch = expr::newScratchBlock(*fn);
    MORDWYN_ASSIGN_OR_RETURN(expr::CondLeaf l, leaf(*fn, scratch, ins));
    // The and/or form works as a conditional expression because the jump target is a number, and
    // every number is truthy in Lua, 0 included.
    step.lines.push_back(pcVar + " = (" + l.pos.text.str() + ") and " + std::to_string(fn->target(ins)) + " or " +
                         std::to_string(ins.nextPC));
    step.terminated = true;
    return step;
  }
  if (t.jumpOps.contains(ins)) {
    step.lines.push_back(format("%s = %d", pcVar.c_str(), fn->target(ins)));
    step.terminated = true;
    return step;
  }
  if (ins.is(bytecode::op::LOADB)) {
    if (ins.b > 1) return Error::decompile(format("Invalid LOADB at word %d", ins.pc));
    MORDWYN_ASSIGN_OR_RETURN(std::string cell, reg(ins.a));
    step.lines.push_back(cell + " = " + (ins.b != 0 ? "true" : "false"));
    // A nonzero c skips that many words after this instruction: at word 20 with c = 1 control goes
    // to 22. With c = 0 the block simply continues.
    if (ins.c != 0) {
      step.lines.push_back(format("%s = %d", pcVar.c_str(), ins.nextPC + ins.c));
      step.terminated = true;
    }
    return step;
  }
  if (ins.is(bytecode::op::CALL) || ins.is(bytecode::op::CALLFB)) {
    MORDWYN_ASSIGN_OR_RETURN(std::string f, reg(ins.a));
    MORDWYN_ASSIGN_OR_RETURN(step.lines, call(f, 1, ins));
    return step;
  }
  if (t.namecallOps.contains(ins)) return namecallPair(ins);
  if (ins.is(bytecode::op::RETURN)) {
    step.terminated = true;
    // b is the number of values plus one, and 0 means an open list up to the dynamic top.
    if (ins.b == 1) {
      step.lines.emplace_back("return");
    } else if (ins.b != 0) {
      MORDWYN_ASSIGN_OR_RETURN(std::string values, regList(ins.a, ins.b - 1));
      step.lines.push_back("return " + values);
    } else {
      MORDWYN_TRY(fn->checkRegister(ins.a));
      step.lines = arguments(ins.a);
      step.lines.push_back(format("return table.unpack(%s, 1, %s - %d)", args().c_str(), topVar.c_str(), ins.a));
    }
    return step;
  }
  // The open form alone is handled here; a fixed count goes to the region walker through single.
  if (ins.is(bytecode::op::GETVARARGS) && ins.b == 0) {
    if (!proto->variadic) return Error::decompile("GETVARARGS in a non-variadic function");
    MORDWYN_TRY(fn->checkRegister(ins.a));
    step.lines.push_back(multi() + " = table.pack(...)");
    for (std::string& line : storeMulti(ins.a)) step.lines.push_back(std::move(line));
    return step;
  }
  if (ins.is(bytecode::op::SETLIST) && ins.c == 0) {
    MORDWYN_ASSIGN_OR_RETURN(std::string table, reg(ins.a));
    MORDWYN_TRY(fn->checkRegister(ins.b));
    const long long aux = ins.aux;
    step.lines.push_back(format("assert(%s >= %d, \"Invalid recovered dynamic stack\")", topVar.c_str(), ins.b));
    step.lines.push_back(format("for %s = %d, %s - 1 do", indexVar.c_str(), ins.b, topVar.c_str()));
    // aux is the table index of the first stored value. With aux 1, ins.b 4 and top 7, registers
    // 4, 5 and 6 go to indices 1, 2 and 3.
    step.lines.push_back(format("    %s[%lld + %s - %d] = %s[%s][1]", table.c_str(), aux, indexVar.c_str(), ins.b,
                                registersVar.c_str(), indexVar.c_str()));
    step.lines.emplace_back("end");
    step.lines.push_back(format("%s = %d", topVar.c_str(), proto->stackSize));
    return step;
  }
  return single(end, ins);
}

Result<DispatchStep> Dispatcher::forLoop(int end, const bytecode::Instruction& prep) {
  auto found = loops.find(prep.pc);
  if (found == loops.end()) return Error::decompile(format("Invalid for-loop latch at word %d", prep.pc));
  const bytecode::Instruction& latch = found->second;
  if (end < latch.nextPC) return Error::decompile(format("Overlapping for-loop regions at word %d", prep.pc));
  // The guard stays alive across the region call below, so loops nested inside this body count
  // against the same limit.
  const expr::RecursionGuard nesting(loopDepth_, kMaxDispatchLoopDepth);
  if (nesting.tooDeep()) return Error::decompile("Control flow is too deeply nested");

  DispatchStep step;
  text::Lines& out = step.lines;
  if (prep.is(bytecode::op::FORNPREP)) {
    const std::string var = format("%s_loop%d", prefix.c_str(), prep.pc);
    MORDWYN_ASSIGN_OR_RETURN(std::string limit, reg(prep.a));
    MORDWYN_ASSIGN_OR_RETURN(std::string stepText, reg(prep.a + 1));
    MORDWYN_ASSIGN_OR_RETURN(std::string index, reg(prep.a + 2));
    // Set before the loop so that a loop running zero times leaves the position at the exit
    // target.
    out.push_back(format("%s = %d", pcVar.c_str(), fn->target(prep)));
    out.push_back("for " + var + " = " + index + ", " + limit + ", " + stepText + " do");
    // The body works on the index register's cell, so a write to it there does not disturb the
    // real loop variable.
    out.push_back("    " + index + " = " + var);
  } else {
    // The low byte of the latch's aux holds the number of iteration variables.
    const int n = static_cast<int>(latch.aux & 0xFFu);
    if (n == 0) return Error::decompile("Generic loop has no iteration variables");
    std::vector<std::string> vars;
    std::string joined;
    for (int i = 0; i < n; ++i) {
      vars.push_back(format("%s_loop%d_%d", prefix.c_str(), prep.pc, i));
      if (i > 0) joined += ", ";
      joined += vars.back();
    }
    MORDWYN_ASSIGN_OR_RETURN(std::string generator, regList(prep.a, 3));
    MORDWYN_ASSIGN_OR_RETURN(std::string control, reg(prep.a + 2));
    // If the generator yields nothing, the body never runs and control continues after the latch.
    out.push_back(format("%s = %d", pcVar.c_str(), latch.nextPC));
    out.push_back("for " + joined + " in " + generator + " do");
    out.push_back(format("    %s = %d", topVar.c_str(), proto->stackSize));
    out.push_back("    " + control + " = " + vars[0]);
    for (int i = 0; i < n; ++i) {
      MORDWYN_ASSIGN_OR_RETURN(std::string cell, reg(prep.a + 3 + i));
      out.push_back("    " + cell + " = " + vars[static_cast<std::size_t>(i)]);
    }
  }
  // Each iteration restarts the nested state machine at the first body instruction; without this
  // the position would still be the latch from the previous round.
  out.push_back(format("    %s = %d", pcVar.c_str(), prep.nextPC));
  MORDWYN_ASSIGN_OR_RETURN(text::Lines inner, region(prep.nextPC, latch.pc));
  for (std::string& line : inner) out.push_back("    " + line);
  // A body that finishes normally leaves the position at the latch. Any other value is a jump out
  // of the loop, so the real loop is left with that target intact.
  out.push_back(format("    if %s ~= %d then break end", pcVar.c_str(), latch.pc));
  out.emplace_back("end");
  // A position still at the latch means the iterations ran out, so it moves past the latch. A jump
  // target or the exit set before the loop is kept.
  out.push_back(format("if %s == %d then %s = %d end", pcVar.c_str(), latch.pc, pcVar.c_str(), latch.nextPC));
  step.next = latch.nextPC;
  // The position variable already names the successor, so the block ends here even though next is
  // set.
  step.terminated = true;
  return step;
}

}  // namespace mordwyn::decompiler::structure
