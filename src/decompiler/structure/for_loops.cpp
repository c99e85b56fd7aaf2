/*
 * Writes one for loop into the walker's block and returns the position where the walk goes on.
 * forLoop takes the header values from the block, flushes what is still pending, and has
 * analyseForExits work out which flags and exits the loop needs. It then chooses between using the
 * loop variables directly and copying them into their registers, walks the body, and emits
 * declarations, head and body together. continueAfterFor runs last, since its code depends on how
 * the loop ended.
 */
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

namespace mordwyn::decompiler::structure {
namespace {

struct Header {
  // Numeric loops hold start, limit and step in that order; generic loops hold one to three
  // expressions.
  std::vector<std::string> exprs;
  flow::RegMask reads;
  int startLine = 0;  // the first source line of the expressions, 0 when none
};

// Keeps the smallest known line; a value without a line (0) must not win over a real one.
void widenStart(Header& h, const expr::Value& v) {
  if (v.startLine >= 1 && (h.startLine == 0 || v.startLine < h.startLine)) h.startLine = v.startLine;
}

expr::Operand loopOperand(int reg, int pc, int width) {
  expr::Operand op = expr::makeOperand(reg, pc);
  op.width = width;
  return op;
}

Result<Header> takeHeader(expr::Block& b, const bytecode::Instruction& P, const bytecode::Instruction& L) {
  Header h;
  const expr::EffectList own{P.pc};
  if (P.is(bytecode::op::FORNPREP)) {
    // The registers hold limit, step and index from P.a on, so they are taken as a+2, a, a+1 to
    // match the order of the for statement.
    const expr::Operand ops[] = {loopOperand(P.a + 2, P.pc, 1), loopOperand(P.a, P.pc, 1), loopOperand(P.a + 1, P.pc, 1)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vs, b.take(ops, own));
    for (const expr::Value& v : vs) {
      h.exprs.push_back(v.finishedText().str());
      h.reads |= v.regs;
      widenStart(h, v);
    }
    return h;
  }
  // The low byte of the latch's aux is the variable count; a for statement without a name cannot
  // be written.
  if ((L.aux & 0xffu) == 0) return Error::decompile("Generic loop has no iteration variables");
  // One pending value that fills all three registers, such as a call, is the whole header and must
  // be taken as one operand of width 3.
  if (const expr::Value* generator = b.pendingAt(P.a); generator != nullptr && generator->width == 3) {
    const expr::Operand ops[] = {loopOperand(P.a, P.pc, 3)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vs, b.take(ops, own));
    h.exprs.push_back(vs.front().finishedText().str());
    h.reads = vs.front().regs;
    widenStart(h, vs.front());
    return h;
  }
  const expr::Operand ops[] = {loopOperand(P.a, P.pc, 1), loopOperand(P.a + 1, P.pc, 1), loopOperand(P.a + 2, P.pc, 1)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vs, b.take(ops, own));
  // Reads and lines come from all three values, before trailing nils are dropped from the text. At
  // least one expression stays, even if it is nil.
  for (const expr::Value& v : vs) {
    h.reads |= v.regs;
    widenStart(h, v);
  }
  while (vs.size() > 1 && vs.back().finishedText() == "nil") vs.pop_back();
  for (std::size_t i = 0; i < vs.size(); ++i) {
    const expr::Value v = vs[i].finish();
    const bool last = i + 1 == vs.size();
    // In last place a call would pass on all its results. If the header is f, g(), nil, dropping
    // the nil leaves g() last, and the parentheses hold it to the one value that was taken.
    h.exprs.push_back(last && v.expands && !v.multi ? "(" + v.text.str() + ")" : v.text.str());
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
class BodyNames {
 public:
  explicit BodyNames(expr::NameService& names) : names_(names) {}
  ~BodyNames() { restore(); }
  BodyNames(const BodyNames&) = delete;
  BodyNames& operator=(const BodyNames&) = delete;

  void name(int r, int pc) {
    // Records just the registers whose naming succeeded, so that restore leaves other names alone.
    if (names_.nameLoopVariable(r, pc)) set_.push_back(r);
  }

  void restore() {
    for (int r : set_) names_.forgetLoopVariable(r);
    // Cleared so that the destructor does nothing after an explicit restore.
    set_.clear();
  }

 private:
  expr::NameService& names_;
  std::vector<int> set_;
};

}  // namespace

Result<int> forLoop(StructureContext& fn, expr::Block& b, int end, LoopInfo* enclosing, const bytecode::Instruction& P) {
  const flow::Facts& fx = fn.flowFacts();
  const std::optional<bytecode::Instruction>* latch = fx.latches.find(P.pc);
  // A loop that ends beyond the region cannot be written as one statement inside it.
  if (latch == nullptr || !latch->has_value() || (*latch)->nextPC > end)
    return Error::unstructured(format("Unstructured %s at word %d", std::string(P.name).c_str(), P.pc));
  const bytecode::Instruction& L = **latch;
  const bool numeric = P.is(bytecode::op::FORNPREP);

  // The header is taken before the flush, which would otherwise write its values out as statements
  // of their own.
  MORDWYN_ASSIGN_OR_RETURN(Header h, takeHeader(b, P, L));
  MORDWYN_TRY(b.flushAll());
  MORDWYN_ASSIGN_OR_RETURN(ForExits x, analyseForExits(fn, P, L, end, h.reads));

  std::vector<int> vars;
  if (numeric) {
    vars.push_back(P.a + 2);
  } else {
    const int n = static_cast<int>(L.aux & 0xffu);
    // With P.a = 4 and two variables these are registers 7 and 8, just after the three control
    // registers.
    for (int i = 0; i < n; ++i) vars.push_back(P.a + 3 + i);
  }
  // A for variable is local to one iteration, so direct use is ruled out when a register is
  // written in the body or live after the loop. One unfit variable makes all of them copies.
  bool direct = fn.normalMode() && x.ranFlag.empty();
  flow::RegMask varMask;
  for (int r : vars) {
    MORDWYN_TRY(fn.checkRegister(r));
    varMask.add(r);
    if (x.bodyWrites.has(r) || x.liveAfter.has(r) || fx.refs.has(r) || fn.isBoxed(r)) direct = false;
  }

  BodyNames names(fn.names());
  std::vector<std::string> varNames;
  BodyScope scope;
  scope.extra = varMask;
  if (direct) {
    for (int r : vars) {
      if (!x.bodyReads.has(r)) {
        varNames.emplace_back("_");
        continue;
      }
      // The name must be set before registerName asks for it.
      names.name(r, P.nextPC);
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.names().registerName(r));
      scope.excluded.insert(n);
      varNames.push_back(std::move(n));
    }
  } else {
    for (std::size_t i = 0; i < vars.size(); ++i) {
      // The prep position keeps the copies of different loops apart: the second variable of a
      // generic loop at 12 ends in _loop12_1, a numeric one in _loop12.
      std::string copy = fn.prefix() + "_loop" + std::to_string(P.pc);
      if (!numeric) copy += "_" + std::to_string(i);
      MORDWYN_ASSIGN_OR_RETURN(std::string text, fn.readText(vars[i]));
      scope.prologue.push_back(text + " = " + copy);
      varNames.push_back(std::move(copy));
    }
  }
  // Set in each iteration, so the flag stays false when the loop runs zero times.
  if (!x.ranFlag.empty()) scope.prologue.push_back(x.ranFlag + " = true");

  std::string head;
  if (numeric) {
    const std::string& step = h.exprs[2];
    // A step of 1 is the default and is left out.
    head = "for " + varNames.front() + " = " + h.exprs[0] + ", " + h.exprs[1] +
           (step == "1" || step == "1.0" ? std::string() : ", " + step) + " do";
  } else {
    head = "for " + joined(varNames) + " in " + joined(h.exprs) + " do";
  }

  LoopInfo bodyLoop;
  bodyLoop.kind = LoopKind::forLoop;
  // Inside the body, a jump to the latch is a continue and a jump just past it is a break.
  bodyLoop.continues = {L.pc};
  bodyLoop.exit = L.nextPC;
  bodyLoop.altExit = x.altExit;
  bodyLoop.altFlag = x.brokeFlag;
  // The walk stops before the latch, whose work the for statement does itself.
  Result<RegionResult> walked = fn.walkBody(P.nextPC, L.pc, &bodyLoop, -1, scope);
  // Restored here and not left to the destructor, because continueAfterFor still runs in this
  // scope and must not see the body's names.
  names.restore();
  if (!walked.ok()) return walked.takeError();

  text::Lines lines;
  // The flags are declared outside the loop so that the code after it can read them.
  if (!x.ranFlag.empty()) lines.push_back("local " + x.ranFlag + " = false");
  if (!x.resultInit.empty()) lines.push_back(x.resultInit);
  if (!x.brokeFlag.empty()) lines.push_back("local " + x.brokeFlag + " = false");
  // A head laid over several lines starts where its first expression does;
  // the preparation sits on its last line.
  int line = fn.lineAt(P.pc);
  if (head.find('\n') != std::string::npos && h.startLine >= 1 && h.startLine < line) line = h.startLine;
  if (std::string tag = fn.exactLineTag(line); !tag.empty()) lines.push_back(std::move(tag));
  for (std::string& l : splitAtNewlines(head)) lines.push_back(std::move(l));
  for (std::string& l : text::indentLines(unnestLoopGuardElse(std::move(walked.value().lines)))) lines.push_back(std::move(l));
  lines.emplace_back("end");
  b.emitLines(std::move(lines));
  return continueAfterFor(fn, b, x, P, end, enclosing);
}

}  // namespace mordwyn::decompiler::structure
