// Calls, method calls and returns.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/inline_list.h"
#include "decompiler/expr/interpolation.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/text/line_model.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler::translate {
namespace {

// The open result list the block holds (pending or packed), -1 when none.
int openListStart(const expr::Block& b) { return b.variableStart(); }

// A call's operands: nearly always a few, kept off the heap.
using OperandList = expr::InlineList<expr::Operand, 8>;

// Appends to ops the fixed operands from `first` up to `last` (inclusive),
// then, for an open count, every register up to the open list and the list
// itself.
Status appendListOperands(OperandList& ops, const expr::Block& b, int first, int last, bool open, int pc,
                          const char* noProducer) {
  // For an open count the caller's `last` means nothing and is worked out again from where the
  // list starts. With first = 4 and a list at 6 the operands are 4, 5 and then 6 marked multi; a
  // list right at `first` is the sole operand. A list below `first` belongs to something else, so
  // it is an error.
  if (open) {
    const int s = openListStart(b);
    if (s < 0 || s < first) return Error::unstructured(format(noProducer, pc));
    last = s - 1;
  }
  for (int r = first; r <= last; ++r) ops.push_back(expr::makeOperand(r, pc));
  if (open) {
    expr::Operand m = expr::makeOperand(openListStart(b), pc);
    m.multi = true;
    ops.push_back(m);
  }
  return {};
}

// Exact mode: the arguments of a call written over several lines, each one
// that starts on a later line than the text before it tagged with its line,
// so that the loads stay where the source had them. Empty when every
// argument is on the call's own line, or when an argument starts above the
// called value (the layout would move the call).
std::string laidArguments(expr::Block& b, const text::ExactLineTags& tags, const expr::Value& callee, std::span<const expr::Value> args,
                          bool keep, int callLine) {
  // A value's recorded start line wins over the line of the instruction it came from; 0 means
  // unknown, and an unknown line neither stops the layout nor opens a new line.
  auto lineOf = [&](const expr::Value& v) { return v.startLine >= 1 ? v.startLine : (v.origin >= 0 ? b.validSourceLine(v.origin) : 0); };
  int cur = lineOf(callee);
  if (cur < 1) cur = callLine;
  if (cur < 1) return {};
  bool spread = false;
  // This pass just decides whether the tagged layout is wanted; `cur` stays at the callee's line
  // here and moves in the second loop.
  for (const expr::Value& v : args) {
    const int l = lineOf(v);
    if (l >= 1 && l < cur) return {};
    if (l > cur) spread = true;
  }
  if (!spread) return {};
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const expr::Value& v = args[i];
    std::string piece = v.text.str();
    if (i + 1 == args.size() && !keep && v.expands && !v.multi) piece = "(" + piece + ")";
    if (i > 0) out += ",";
    const int l = lineOf(v);
    if (l > cur) {
      out += "\n    " + tags.tag(l) + "\n    " + text::indentFollowingLines(piece);
      cur = l;
    } else {
      if (i > 0) out += " ";
      out += piece;
    }
    // An argument that ends on a later line carries the position along: after one running from 12
    // to 14, an argument that starts on 14 needs no tag.
    cur = std::max(cur, v.endLine);
  }
  return out;
}

}  // namespace

namespace {

// A call in last position would pass all its results on, so unless `keep` is set it is put in
// parentheses, which cut it to one value: `f((g()))`. Earlier positions are cut by the language
// itself, and a multi value is an open list that has to stay open.
void appendArguments(std::string& out, std::span<const expr::Value> values, bool keep) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    const expr::Value& v = values[i];
    if (i + 1 == values.size() && !keep && v.expands && !v.multi) {
      out += "(";
      out += v.text.view();
      out += ")";
    } else {
      out += v.text.view();
    }
  }
}

// Upper bound for the reserve: two bytes of separator per value and two for the parentheses the
// last one may get.
std::size_t argumentsSize(std::span<const expr::Value> values) {
  std::size_t n = 2 * values.size() + 2;
  for (const expr::Value& v : values) n += v.text.size();
  return n;
}

}  // namespace

std::string arguments(std::span<const expr::Value> values, bool keep) {
  std::string out;
  out.reserve(argumentsSize(values));
  appendArguments(out, values, keep);
  return out;
}

// `self` is the word of the NAMECALL, or negative for a plain call. B holds the argument count
// plus one, and a method call counts its object too, hence the minimum of 2. With A = 3 and B = 3
// a plain call takes arguments from registers 4 and 5; a method call has its object in 4 and one
// argument in 5.
Status call(function::Function& fn, expr::Block& b, std::string_view method, int self, const bytecode::Instruction& ins) {
  const bool isMethod = self >= 0;
  if (ins.b != 0 && ins.b < (isMethod ? 2 : 1))
    return Error::decompile(format("Invalid argument count at word %d", ins.pc));

  // In a method call the object takes the callee's place in the text, and register A, which would
  // hold the looked-up function, is not read.
  const int calleeReg = isMethod ? ins.a + 1 : ins.a;
  const int firstArg = isMethod ? ins.a + 2 : ins.a + 1;
  expr::Operand callee = expr::makeOperand(calleeReg, ins.pc);
  callee.prefix = true;
  OperandList ops;
  ops.push_back(callee);
  MORDWYN_TRY(appendListOperands(ops, b, firstArg, ins.a + ins.b - 1, ins.b == 0, ins.pc,
                                 "CALL has no matching multi-return producer at word %d"));

  // The method lookup is an effect of its own and comes before the call, so its word goes first.
  expr::EffectList own;
  if (isMethod) own.push_back(self);
  own.push_back(ins.pc);
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, own));
  const std::span<const expr::Value> argVals(vals.data() + 1, vals.size() - 1);
  expr::EffectsAndRegs er = expr::mergeValues(vals, own);
  const expr::LineSpan lines = expr::mergeValueLines(vals);

  // An interpolated string gives exactly one value, so this form needs a fixed argument count and
  // C = 2, which asks for one result.
  if (method == "format" && ins.b != 0 && ins.c == 2) {
    if (std::optional<std::string> text = expr::tryFormatInterpolation(vals[0], argVals)) {
      expr::Value v = expr::newValue(std::move(*text), expr::kPrecAtom);
      v.effects = std::move(er.effects);
      v.regs = er.regs;
      v.startLine = lines.start;
      v.endLine = lines.end;
      return b.define(ins.a, std::move(v), ins.pc);
    }
  }

  std::optional<flow::ProtoSummary> summary;
  if (!isMethod && vals[0].calleeProto >= 0 && fn.protoAt(vals[0].calleeProto) != nullptr)
    summary = function::protoSummary(fn.emitter(), vals[0].calleeProto);
  // The last argument may stay unwrapped when the count is open, or when the known callee's
  // summary accepts this number of fixed arguments. Otherwise the parentheses hold the callee to
  // the count in B.
  const bool keep = ins.b == 0 || (summary && summary->acceptsFixedArgCount(static_cast<int>(argVals.size())));
  std::string laid;
  if (const text::ExactLineTags tags = fn.exactLineTags(); tags.on())
    laid = laidArguments(b, tags, vals[0], argVals, keep, b.validSourceLine(ins.pc));
  // The call's text in one buffer: callee, method, arguments.
  const expr::Value& calleeVal = vals[0];
  const bool wrapped = calleeVal.prec < expr::kPrecName;
  std::string text;
  text.reserve(calleeVal.text.size() + 4 + method.size() + (laid.empty() ? argumentsSize(argVals) : laid.size()));
  if (wrapped) text += '(';
  text += calleeVal.text.view();
  if (wrapped) text += ')';
  if (isMethod) {
    text += ':';
    text += method;
  }
  text += '(';
  if (laid.empty())
    appendArguments(text, argVals, keep);
  else
    text += laid;
  text += ')';

  // C = 1 asks for no results, so nothing is left to define and the call becomes a statement now.
  // It reaches back to the earliest effect it took in: effects at 12, 9 and 15 give a first word
  // of 9.
  if (ins.c == 1) {
    const int first = er.effects.empty() ? ins.pc : *std::min_element(er.effects.begin(), er.effects.end());
    return b.statementAtBounds(std::move(text), er.effects, first, ins.pc, true, lines.start, lines.end);
  }
  expr::Value v = expr::newValue(std::move(text), expr::kPrecName);
  // C is the result count plus one: 3 means two registers, 0 an open list. A single result still
  // counts as expanding unless the callee is known to return exactly one value, so that a later
  // list can wrap it.
  v.width = ins.c >= 2 ? ins.c - 1 : 1;
  v.multi = ins.c == 0;
  v.expands = ins.c == 0 || (ins.c == 2 && !(summary && summary->isExactSingleReturn()));
  v.call = true;
  v.canInline = true;
  v.origin = -1;
  v.calleeProto = -1;
  v.effects = std::move(er.effects);
  v.regs = er.regs;
  v.startLine = lines.start;
  v.endLine = lines.end;
  return b.define(ins.a, std::move(v), ins.pc);
}

// Translates the NAMECALL and the CALL after it as one step and returns the word past the CALL, so
// the caller must go on from there. Both have to share register A.
Result<int> namecall(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  const bytecode::Instruction* paired = fn.flowFacts().instructions.get(ins.nextPC);
  if (paired == nullptr || !bytecode::opcodeTables().callOps.contains(*paired) || paired->a != ins.a)
    return Error::decompile(format("NAMECALL without matching CALL at word %d", ins.pc));
  MORDWYN_ASSIGN_OR_RETURN(std::string method, fn.emitter().methodName(fn.proto(), ins));
  MORDWYN_TRY(fn.checkRegister(ins.a + 1));

  expr::Operand receiver = expr::makeOperand(ins.b, ins.pc);
  receiver.prefix = true;
  // The registers from A + 2 up may already hold the call's arguments, so they are protected while
  // the receiver is taken.
  flow::RegMask protectedRegs;
  for (int r = ins.a + 2; r < fn.proto().stackSize && r < 256; ++r) protectedRegs.add(r);
  const expr::Operand ops[] = {receiver};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, {}, false, {}, protectedRegs));

  // The register the method's function goes to: its old value is written
  // out when it has effects and dropped otherwise.
  if (const expr::Value* old = b.pendingAt(ins.a)) {
    if (!old->effects.empty()) {
      MORDWYN_TRY(b.flush(ins.a));
    } else {
      (void)b.takePending(ins.a);
    }
  }
  // call() reads its callee operand from A + 1, so the receiver has to be defined there first.
  MORDWYN_TRY(b.define(ins.a + 1, std::move(vals[0]), ins.pc));
  MORDWYN_TRY(call(fn, b, method, ins.pc, *paired));
  return paired->nextPC;
}

// B is the value count plus one: A = 2 and B = 3 return registers 2 and 3, B = 1 gives a bare
// `return`, and B = 0 returns everything up to and including the open list.
Status returnValues(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  OperandList ops;
  MORDWYN_TRY(appendListOperands(ops, b, ins.a, ins.a + ins.b - 2, ins.b == 0, ins.pc,
                                 "RETURN has no matching multi-return producer at word %d"));
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops));
  std::string text;
  if (vals.empty()) {
    text = "return";
  } else {
    text.reserve(7 + argumentsSize(vals));
    text += "return ";
    appendArguments(text, vals, ins.b == 0);
  }
  expr::EffectList effects;
  int anchor = ins.pc;
  for (const expr::Value& v : vals) {
    effects.append(v.effects);
    // In exact mode the statement is anchored at the earliest instruction that produced one of its
    // values; values without an origin do not move it.
    if (fn.exactMode() && v.origin >= 0 && v.origin < anchor) anchor = v.origin;
  }
  return b.finishReturnAt(text, effects, anchor, ins.pc);
}

}  // namespace mordwyn::decompiler::translate
