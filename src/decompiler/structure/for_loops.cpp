#include "decompiler/structure/for_loops.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"
#include "decompiler/structure/if_lines.h"
#include "decompiler/structure/loop_exits.h"
#include "decompiler/structure/loop_text.h"

namespace mordwyn::decompiler {
namespace {

struct header {
  std::vector<std::string> exprs;
  regMask reads;
  int startLine = 0;  // the first source line of the expressions, 0 when none
};

void widenStart(header& h, const Value& v) {
  if (v.StartLine >= 1 && (h.startLine == 0 || v.StartLine < h.startLine)) h.startLine = v.StartLine;
}

operand loopOperand(int reg, int pc, int width) {
  operand op = makeOperand(reg, pc);
  op.width = width;
  return op;
}

Result<header> takeHeader(block& b, const Instruction& P, const Instruction& L) {
  header h;
  const EffectList own{P.PC};
  if (P.is(op::FORNPREP)) {
    const operand ops[] = {loopOperand(P.A + 2, P.PC, 1), loopOperand(P.A, P.PC, 1), loopOperand(P.A + 1, P.PC, 1)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vs, b.take(ops, own));
    for (const Value& v : vs) {
      h.exprs.push_back(v.finish().Text.str());
      h.reads |= v.Regs;
      widenStart(h, v);
    }
    return h;
  }
  if ((L.Aux & 0xffu) == 0) return Error::decompile("Generic loop has no iteration variables");
  if (const Value* generator = b.pendingAt(P.A); generator != nullptr && generator->Width == 3) {
    const operand ops[] = {loopOperand(P.A, P.PC, 3)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vs, b.take(ops, own));
    h.exprs.push_back(vs.front().finish().Text.str());
    h.reads = vs.front().Regs;
    widenStart(h, vs.front());
    return h;
  }
  const operand ops[] = {loopOperand(P.A, P.PC, 1), loopOperand(P.A + 1, P.PC, 1), loopOperand(P.A + 2, P.PC, 1)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vs, b.take(ops, own));
  for (const Value& v : vs) {
    h.reads |= v.Regs;
    widenStart(h, v);
  }
  while (vs.size() > 1 && vs.back().finish().Text.str() == "nil") vs.pop_back();
  for (std::size_t i = 0; i < vs.size(); ++i) {
    const Value v = vs[i].finish();
    const bool last = i + 1 == vs.size();
    h.exprs.push_back(last && v.Expands && !v.Multi ? "(" + v.Text.str() + ")" : v.Text.str());
  }
  return h;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Debug names set for the loop body only; the destructor takes them back.
class bodyNames {
 public:
  explicit bodyNames(nameService& names) : names_(names) {}
  ~bodyNames() { restore(); }
  bodyNames(const bodyNames&) = delete;
  bodyNames& operator=(const bodyNames&) = delete;

  void name(int r, int pc) {
    if (names_.nameLoopVariable(r, pc)) set_.push_back(r);
  }

  void restore() {
    for (int r : set_) names_.forgetLoopVariable(r);
    set_.clear();
  }

 private:
  nameService& names_;
  std::vector<int> set_;
};

}  // namespace

Result<int> forLoop(structureContext& fn, block& b, int end, loopInfo* enclosing, const Instruction& P) {
  const facts& fx = fn.flowFacts();
  const std::optional<Instruction>* latch = fx.latches.find(P.PC);
  if (latch == nullptr || !latch->has_value() || (*latch)->NextPC > end)
    return Error::unstructured(format("Unstructured %s at word %d", std::string(P.Name).c_str(), P.PC));
  const Instruction& L = **latch;
  const bool numeric = P.is(op::FORNPREP);

  MORDWYN_ASSIGN_OR_RETURN(header h, takeHeader(b, P, L));
  MORDWYN_TRY(b.flushAll());
  MORDWYN_ASSIGN_OR_RETURN(forExits x, analyseForExits(fn, P, L, end, h.reads));

  std::vector<int> vars;
  if (numeric) {
    vars.push_back(P.A + 2);
  } else {
    const int n = static_cast<int>(L.Aux & 0xffu);
    for (int i = 0; i < n; ++i) vars.push_back(P.A + 3 + i);
  }
  bool direct = fn.normalMode() && x.ranFlag.empty();
  regMask varMask;
  for (int r : vars) {
    MORDWYN_TRY(fn.checkRegister(r));
    varMask.add(r);
    if (x.bodyWrites.has(r) || x.liveAfter.has(r) || fx.refs.has(r) || fn.isBoxed(r)) direct = false;
  }

  bodyNames names(fn.names());
  std::vector<std::string> varNames;
  bodyScope scope;
  scope.extra = varMask;
  if (direct) {
    for (int r : vars) {
      if (!x.bodyReads.has(r)) {
        varNames.emplace_back("_");
        continue;
      }
      names.name(r, P.NextPC);
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.names().registerName(r));
      scope.excluded.insert(n);
      varNames.push_back(std::move(n));
    }
  } else {
    for (std::size_t i = 0; i < vars.size(); ++i) {
      std::string copy = fn.prefix() + "_loop" + std::to_string(P.PC);
      if (!numeric) copy += "_" + std::to_string(i);
      MORDWYN_ASSIGN_OR_RETURN(std::string text, fn.readText(vars[i]));
      scope.prologue.push_back(text + " = " + copy);
      varNames.push_back(std::move(copy));
    }
  }
  if (!x.ranFlag.empty()) scope.prologue.push_back(x.ranFlag + " = true");

  std::string head;
  if (numeric) {
    const std::string& step = h.exprs[2];
    head = "for " + varNames.front() + " = " + h.exprs[0] + ", " + h.exprs[1] +
           (step == "1" || step == "1.0" ? std::string() : ", " + step) + " do";
  } else {
    head = "for " + joined(varNames) + " in " + joined(h.exprs) + " do";
  }

  loopInfo bodyLoop;
  bodyLoop.kind = loopKind::forLoop;
  bodyLoop.continues = {L.PC};
  bodyLoop.exit = L.NextPC;
  bodyLoop.altExit = x.altExit;
  bodyLoop.altFlag = x.brokeFlag;
  Result<regionResult> walked = fn.walkBody(P.NextPC, L.PC, &bodyLoop, -1, scope);
  names.restore();
  if (!walked.ok()) return walked.takeError();

  Lines lines;
  if (!x.ranFlag.empty()) lines.push_back("local " + x.ranFlag + " = false");
  if (!x.resultInit.empty()) lines.push_back(x.resultInit);
  if (!x.brokeFlag.empty()) lines.push_back("local " + x.brokeFlag + " = false");
  if (fn.exactMode() && fn.hasLineInfo() && fn.lineAt(P.PC) > 0) {
    // A head laid over several lines starts where its first expression does;
    // the preparation sits on its last line.
    int line = fn.lineAt(P.PC);
    if (head.find('\n') != std::string::npos && h.startLine >= 1 && h.startLine < line) line = h.startLine;
    lines.push_back(makeExactLineTag(line));
  }
  for (std::string& l : splitAtNewlines(head)) lines.push_back(std::move(l));
  for (std::string& l : indentLines(unnestLoopGuardElse(std::move(walked.value().lines)))) lines.push_back(std::move(l));
  lines.emplace_back("end");
  b.emitLines(lines);
  return continueAfterFor(fn, b, x, P, end, enclosing);
}

}  // namespace mordwyn::decompiler
