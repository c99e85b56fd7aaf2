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

namespace mordwyn::decompiler {

Result<std::string> dispatcher::regList(int first, int count) const {
  std::string out;
  for (int i = 0; i < count; ++i) {
    MORDWYN_ASSIGN_OR_RETURN(std::string r, reg(first + i));
    if (i > 0) out += ", ";
    out += r;
  }
  return out;
}

Lines dispatcher::arguments(int base) {
  const std::string a = args();
  Lines out;
  out.push_back(format("assert(%s >= %d, \"Invalid recovered dynamic stack\")", topVar.c_str(), base));
  out.push_back(a + " = {}");
  out.push_back(format("for %s = %d, %s - 1 do", indexVar.c_str(), base, topVar.c_str()));
  out.push_back(format("    %s[%s - %d + 1] = %s[%s][1]", a.c_str(), indexVar.c_str(), base, registersVar.c_str(),
                       indexVar.c_str()));
  out.emplace_back("end");
  return out;
}

Lines dispatcher::storeMulti(int base) {
  const std::string m = multi();
  const char* s = indexVar.c_str();
  Lines out;
  out.push_back(format("for %s = 1, %s.n do", s, m.c_str()));
  out.push_back(format("    if %d + %s - 1 < %d then", base, s, proto->StackSize));
  out.push_back(format("        %s[%d + %s - 1][1] = %s[%s]", registersVar.c_str(), base, s, m.c_str(), s));
  out.emplace_back("    else");
  out.push_back(format("        %s[%d + %s - 1] = {%s[%s]}", registersVar.c_str(), base, s, m.c_str(), s));
  out.emplace_back("    end");
  out.emplace_back("end");
  out.push_back(format("%s = %d + %s.n", topVar.c_str(), base, m.c_str()));
  return out;
}

Result<Lines> dispatcher::call(const std::string& f, int skip, const Instruction& ins) {
  Lines out;
  std::string argText;
  if (ins.B != 0) {
    if (ins.B < skip) return Error::decompile(format("Invalid call argument count at word %d", ins.PC));
    MORDWYN_ASSIGN_OR_RETURN(argText, regList(ins.A + skip, ins.B - skip));
  } else {
    MORDWYN_TRY(fn->checkRegister(ins.A + skip - 1));
    out = arguments(ins.A + skip);
    argText = format("table.unpack(%s, 1, %s - %d)", args().c_str(), topVar.c_str(), ins.A + skip);
  }
  const std::string text = f + "(" + argText + ")";
  if (ins.C == 0) {
    out.push_back(multi() + " = table.pack(" + text + ")");
    for (std::string& line : storeMulti(ins.A)) out.push_back(std::move(line));
    return out;
  }
  if (ins.C == 1) {
    out.push_back(text);
  } else {
    MORDWYN_ASSIGN_OR_RETURN(std::string results, regList(ins.A, ins.C - 1));
    out.push_back(results + " = " + text);
  }
  out.push_back(format("%s = %d", topVar.c_str(), proto->StackSize));
  return out;
}

Result<dispatchStep> dispatcher::namecallPair(const Instruction& ins) {
  const Instruction* callIns = instructions->get(ins.NextPC);
  if (callIns == nullptr || !(callIns->is(op::CALL) || callIns->is(op::CALLFB)) || callIns->A != ins.A)
    return Error::decompile(format("NAMECALL without matching CALL at word %d", ins.PC));
  if (boundaries.contains(callIns->PC))
    return Error::decompile(format("Branch splits NAMECALL/CALL at word %d", ins.PC));
  MORDWYN_ASSIGN_OR_RETURN(std::string method, fn->methodName(ins));
  MORDWYN_ASSIGN_OR_RETURN(std::string self, reg(ins.A + 1));
  MORDWYN_ASSIGN_OR_RETURN(std::string object, reg(ins.B));
  dispatchStep step;
  step.lines.push_back(self + " = " + object);
  MORDWYN_ASSIGN_OR_RETURN(Lines callLines, call(self + ":" + method, 2, *callIns));
  for (std::string& line : callLines) step.lines.push_back(std::move(line));
  step.next = callIns->NextPC;
  return step;
}

Result<dispatchStep> dispatcher::single(int end, const Instruction& ins) {
  int stop = ins.NextPC;
  if (opcodeTables().closureOps.contains(ins)) {
    const closureCaptureMap& closures = fn->flowFacts().closures;
    if (auto it = closures.find(ins.PC); it != closures.end()) stop = std::max(stop, it->second.nextPC);
    auto b = boundaries.lower_bound(ins.NextPC);
    if (stop > end || (b != boundaries.end() && *b < stop))
      return Error::decompile(format("Branch splits closure captures at word %d", ins.PC));
  }
  dispatchStep step;
  MORDWYN_ASSIGN_OR_RETURN(step.lines, fn->walkInstruction(ins.PC, stop));
  step.next = stop;
  return step;
}

Result<dispatchStep> dispatcher::instruction(int end, const Instruction& ins) {
  const OpcodeTables& t = opcodeTables();
  dispatchStep step;
  step.next = ins.NextPC;
  if (t.forPrepOps.contains(ins)) return forLoop(end, ins);
  if (t.testOps.contains(ins)) {
    block scratch = newScratchBlock(*fn);
    MORDWYN_ASSIGN_OR_RETURN(condLeaf l, leaf(*fn, scratch, ins));
    step.lines.push_back(pcVar + " = (" + l.pos.Text.str() + ") and " + std::to_string(fn->target(ins)) + " or " +
                         std::to_string(ins.NextPC));
    step.terminated = true;
    return step;
  }
  if (t.jumpOps.contains(ins)) {
    step.lines.push_back(format("%s = %d", pcVar.c_str(), fn->target(ins)));
    step.terminated = true;
    return step;
  }
  if (ins.is(op::LOADB)) {
    if (ins.B > 1) return Error::decompile(format("Invalid LOADB at word %d", ins.PC));
    MORDWYN_ASSIGN_OR_RETURN(std::string cell, reg(ins.A));
    step.lines.push_back(cell + " = " + (ins.B != 0 ? "true" : "false"));
    if (ins.C != 0) {
      step.lines.push_back(format("%s = %d", pcVar.c_str(), ins.NextPC + ins.C));
      step.terminated = true;
    }
    return step;
  }
  if (ins.is(op::CALL) || ins.is(op::CALLFB)) {
    MORDWYN_ASSIGN_OR_RETURN(std::string f, reg(ins.A));
    MORDWYN_ASSIGN_OR_RETURN(step.lines, call(f, 1, ins));
    return step;
  }
  if (t.namecallOps.contains(ins)) return namecallPair(ins);
  if (ins.is(op::RETURN)) {
    step.terminated = true;
    if (ins.B == 1) {
      step.lines.emplace_back("return");
    } else if (ins.B != 0) {
      MORDWYN_ASSIGN_OR_RETURN(std::string values, regList(ins.A, ins.B - 1));
      step.lines.push_back("return " + values);
    } else {
      MORDWYN_TRY(fn->checkRegister(ins.A));
      step.lines = arguments(ins.A);
      step.lines.push_back(format("return table.unpack(%s, 1, %s - %d)", args().c_str(), topVar.c_str(), ins.A));
    }
    return step;
  }
  if (ins.is(op::GETVARARGS) && ins.B == 0) {
    if (!proto->Variadic) return Error::decompile("GETVARARGS in a non-variadic function");
    MORDWYN_TRY(fn->checkRegister(ins.A));
    step.lines.push_back(multi() + " = table.pack(...)");
    for (std::string& line : storeMulti(ins.A)) step.lines.push_back(std::move(line));
    return step;
  }
  if (ins.is(op::SETLIST) && ins.C == 0) {
    MORDWYN_ASSIGN_OR_RETURN(std::string table, reg(ins.A));
    MORDWYN_TRY(fn->checkRegister(ins.B));
    const long long aux = ins.Aux;
    step.lines.push_back(format("assert(%s >= %d, \"Invalid recovered dynamic stack\")", topVar.c_str(), ins.B));
    step.lines.push_back(format("for %s = %d, %s - 1 do", indexVar.c_str(), ins.B, topVar.c_str()));
    step.lines.push_back(format("    %s[%lld + %s - %d] = %s[%s][1]", table.c_str(), aux, indexVar.c_str(), ins.B,
                                registersVar.c_str(), indexVar.c_str()));
    step.lines.emplace_back("end");
    step.lines.push_back(format("%s = %d", topVar.c_str(), proto->StackSize));
    return step;
  }
  return single(end, ins);
}

Result<dispatchStep> dispatcher::forLoop(int end, const Instruction& prep) {
  auto found = loops.find(prep.PC);
  if (found == loops.end()) return Error::decompile(format("Invalid for-loop latch at word %d", prep.PC));
  const Instruction& latch = found->second;
  if (end < latch.NextPC) return Error::decompile(format("Overlapping for-loop regions at word %d", prep.PC));
  const recursionGuard nesting(loopDepth_, kMaxDispatchLoopDepth);
  if (nesting.tooDeep()) return Error::decompile("Control flow is too deeply nested");

  dispatchStep step;
  Lines& out = step.lines;
  if (prep.is(op::FORNPREP)) {
    const std::string var = format("%s_loop%d", prefix.c_str(), prep.PC);
    MORDWYN_ASSIGN_OR_RETURN(std::string limit, reg(prep.A));
    MORDWYN_ASSIGN_OR_RETURN(std::string stepText, reg(prep.A + 1));
    MORDWYN_ASSIGN_OR_RETURN(std::string index, reg(prep.A + 2));
    out.push_back(format("%s = %d", pcVar.c_str(), fn->target(prep)));
    out.push_back("for " + var + " = " + index + ", " + limit + ", " + stepText + " do");
    out.push_back("    " + index + " = " + var);
  } else {
    const int n = static_cast<int>(latch.Aux & 0xFFu);
    if (n == 0) return Error::decompile("Generic loop has no iteration variables");
    std::vector<std::string> vars;
    std::string joined;
    for (int i = 0; i < n; ++i) {
      vars.push_back(format("%s_loop%d_%d", prefix.c_str(), prep.PC, i));
      if (i > 0) joined += ", ";
      joined += vars.back();
    }
    MORDWYN_ASSIGN_OR_RETURN(std::string generator, regList(prep.A, 3));
    MORDWYN_ASSIGN_OR_RETURN(std::string control, reg(prep.A + 2));
    out.push_back(format("%s = %d", pcVar.c_str(), latch.NextPC));
    out.push_back("for " + joined + " in " + generator + " do");
    out.push_back(format("    %s = %d", topVar.c_str(), proto->StackSize));
    out.push_back("    " + control + " = " + vars[0]);
    for (int i = 0; i < n; ++i) {
      MORDWYN_ASSIGN_OR_RETURN(std::string cell, reg(prep.A + 3 + i));
      out.push_back("    " + cell + " = " + vars[static_cast<std::size_t>(i)]);
    }
  }
  out.push_back(format("    %s = %d", pcVar.c_str(), prep.NextPC));
  MORDWYN_ASSIGN_OR_RETURN(Lines inner, region(prep.NextPC, latch.PC));
  for (std::string& line : inner) out.push_back("    " + line);
  out.push_back(format("    if %s ~= %d then break end", pcVar.c_str(), latch.PC));
  out.emplace_back("end");
  out.push_back(format("if %s == %d then %s = %d end", pcVar.c_str(), latch.PC, pcVar.c_str(), latch.NextPC));
  step.next = latch.NextPC;
  step.terminated = true;
  return step;
}

}  // namespace mordwyn::decompiler
