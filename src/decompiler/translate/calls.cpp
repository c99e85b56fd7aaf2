// Calls, method calls and returns.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/interpolation.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/text/line_model.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler {
namespace {

// The open result list the block holds (pending or packed), -1 when none.
int openListStart(const block& b) { return b.variableStart(); }

// Fixed operands from `first` up to `last` (inclusive), then, for an open
// count, every register up to the open list and the list itself.
Result<std::vector<operand>> listOperands(const block& b, int first, int last, bool open, int pc,
                                          const char* noProducer) {
  std::vector<operand> ops;
  if (open) {
    const int s = openListStart(b);
    if (s < 0 || s < first) return Error::unstructured(format(noProducer, pc));
    last = s - 1;
  }
  if (last >= first) ops.reserve(static_cast<std::size_t>(last - first + 2));
  for (int r = first; r <= last; ++r) ops.push_back(makeOperand(r, pc));
  if (open) {
    operand m = makeOperand(openListStart(b), pc);
    m.multi = true;
    ops.push_back(m);
  }
  return ops;
}

// Exact mode: the arguments of a call written over several lines, each one
// that starts on a later line than the text before it tagged with its line,
// so that the loads stay where the source had them. Empty when every
// argument is on the call's own line, or when an argument starts above the
// called value (the layout would move the call).
std::string laidArguments(block& b, const Value& callee, std::span<const Value> args, bool keep, int callLine) {
  auto lineOf = [&](const Value& v) { return v.StartLine >= 1 ? v.StartLine : (v.Origin >= 0 ? b.validSourceLine(v.Origin) : 0); };
  int cur = lineOf(callee);
  if (cur < 1) cur = callLine;
  if (cur < 1) return {};
  bool spread = false;
  for (const Value& v : args) {
    const int l = lineOf(v);
    if (l >= 1 && l < cur) return {};
    if (l > cur) spread = true;
  }
  if (!spread) return {};
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Value& v = args[i];
    std::string piece = v.Text.str();
    if (i + 1 == args.size() && !keep && v.Expands && !v.Multi) piece = "(" + piece + ")";
    if (i > 0) out += ",";
    const int l = lineOf(v);
    if (l > cur) {
      out += "\n    " + makeExactLineTag(l) + "\n    " + indentFollowingLines(piece);
      cur = l;
    } else {
      if (i > 0) out += " ";
      out += piece;
    }
    cur = std::max(cur, v.EndLine);
  }
  return out;
}

}  // namespace

std::string arguments(std::span<const Value> values, bool keep) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    const Value& v = values[i];
    if (i + 1 == values.size() && !keep && v.Expands && !v.Multi) {
      out += "(";
      out += v.Text.view();
      out += ")";
    } else {
      out += v.Text.view();
    }
  }
  return out;
}

Status call(Function& fn, block& b, std::string_view method, int self, const Instruction& ins) {
  const bool isMethod = self >= 0;
  if (ins.B != 0 && ins.B < (isMethod ? 2 : 1))
    return Error::decompile(format("Invalid argument count at word %d", ins.PC));

  const int calleeReg = isMethod ? ins.A + 1 : ins.A;
  const int firstArg = isMethod ? ins.A + 2 : ins.A + 1;
  operand callee = makeOperand(calleeReg, ins.PC);
  callee.prefix = true;
  MORDWYN_ASSIGN_OR_RETURN(std::vector<operand> args,
                           listOperands(b, firstArg, ins.A + ins.B - 1, ins.B == 0, ins.PC,
                                        "CALL has no matching multi-return producer at word %d"));
  std::vector<operand> ops;
  ops.reserve(args.size() + 1);
  ops.push_back(callee);
  ops.insert(ops.end(), args.begin(), args.end());

  EffectList own;
  if (isMethod) own.push_back(self);
  own.push_back(ins.PC);
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, own));
  const std::span<const Value> argVals(vals.data() + 1, vals.size() - 1);
  EffectsAndRegs er = mergeValues(vals, own);
  const LineSpan lines = mergeValueLines(vals);

  if (method == "format" && ins.B != 0 && ins.C == 2) {
    if (std::optional<std::string> text = tryFormatInterpolation(vals[0], argVals)) {
      Value v = newValue(std::move(*text), kPrecAtom);
      v.Effects = std::move(er.effects);
      v.Regs = er.regs;
      v.StartLine = lines.start;
      v.EndLine = lines.end;
      return b.define(ins.A, v, ins.PC);
    }
  }

  std::string calleeText = vals[0].wrap(kPrecName);
  if (isMethod) {
    calleeText += ":";
    calleeText += method;
  }
  std::optional<ProtoSummary> summary;
  if (!isMethod && vals[0].CalleeProto >= 0 && fn.protoAt(vals[0].CalleeProto) != nullptr)
    summary = protoSummary(fn.emitter(), vals[0].CalleeProto);
  const bool keep = ins.B == 0 || (summary && summary->AcceptsFixedArgCount(static_cast<int>(argVals.size())));
  std::string laid;
  if (fn.exactMode() && fn.hasLineInfo()) laid = laidArguments(b, vals[0], argVals, keep, b.validSourceLine(ins.PC));
  std::string text = calleeText + "(" + (laid.empty() ? arguments(argVals, keep) : laid) + ")";

  if (ins.C == 1) {
    const int first = er.effects.empty() ? ins.PC : *std::min_element(er.effects.begin(), er.effects.end());
    return b.statementAtBounds(text, er.effects, first, ins.PC, true, lines.start, lines.end);
  }
  Value v = newValue(std::move(text), kPrecName);
  v.Width = ins.C >= 2 ? ins.C - 1 : 1;
  v.Multi = ins.C == 0;
  v.Expands = ins.C == 0 || (ins.C == 2 && !(summary && summary->IsExactSingleReturn()));
  v.Call = true;
  v.Inline = true;
  v.Origin = -1;
  v.CalleeProto = -1;
  v.Effects = std::move(er.effects);
  v.Regs = er.regs;
  v.StartLine = lines.start;
  v.EndLine = lines.end;
  return b.define(ins.A, v, ins.PC);
}

Result<int> namecall(Function& fn, block& b, const Instruction& ins) {
  const Instruction* paired = fn.fx().instructions.get(ins.NextPC);
  if (paired == nullptr || !opcodeTables().callOps.contains(*paired) || paired->A != ins.A)
    return Error::decompile(format("NAMECALL without matching CALL at word %d", ins.PC));
  MORDWYN_ASSIGN_OR_RETURN(std::string method, fn.emitter().methodName(fn.proto(), ins));
  MORDWYN_TRY(fn.checkRegister(ins.A + 1));

  operand receiver = makeOperand(ins.B, ins.PC);
  receiver.prefix = true;
  regMask protectedRegs;
  for (int r = ins.A + 2; r < fn.proto().StackSize && r < 256; ++r) protectedRegs.add(r);
  const operand ops[] = {receiver};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, {}, false, {}, protectedRegs));

  // The register the method's function goes to: its old value is written
  // out when it has effects and dropped otherwise.
  if (const Value* old = b.pendingAt(ins.A)) {
    if (!old->Effects.empty()) {
      MORDWYN_TRY(b.flush(ins.A));
    } else {
      (void)b.takePending(ins.A);
    }
  }
  MORDWYN_TRY(b.define(ins.A + 1, vals[0], ins.PC));
  MORDWYN_TRY(call(fn, b, method, ins.PC, *paired));
  return paired->NextPC;
}

Status returnValues(Function& fn, block& b, const Instruction& ins) {
  MORDWYN_ASSIGN_OR_RETURN(std::vector<operand> ops,
                           listOperands(b, ins.A, ins.A + ins.B - 2, ins.B == 0, ins.PC,
                                        "RETURN has no matching multi-return producer at word %d"));
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops));
  std::string text = vals.empty() ? std::string("return") : "return " + arguments(vals, ins.B == 0);
  EffectList effects;
  int anchor = ins.PC;
  for (const Value& v : vals) {
    effects.append(v.Effects);
    if (fn.exactMode() && v.Origin >= 0 && v.Origin < anchor) anchor = v.Origin;
  }
  return b.finishReturnAt(text, effects, anchor, ins.PC);
}

}  // namespace mordwyn::decompiler
