#include "decompiler/translate/assignment.h"

#include <algorithm>
#include <span>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::translate {

namespace {

bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

// One name: a letter or "_" followed by letters, digits and "_".
bool isPlainName(std::string_view s) {
  if (s.empty() || !identStart(s[0])) return false;
  for (char c : s)
    if (!identChar(c)) return false;
  return true;
}

// A name followed by one or more ".name" parts.
bool isDottedPath(std::string_view s) {
  std::size_t i = 0, parts = 0;
  while (true) {
    if (i >= s.size() || !identStart(s[i])) return false;
    while (i < s.size() && identChar(s[i])) ++i;
    ++parts;
    if (i == s.size()) return parts >= 2;
    if (s[i] != '.') return false;
    ++i;
  }
}

// Both lines are recorded (above 0) and differ.
bool linesDiffer(int a, int b) { return a > 0 && b > 0 && a != b; }

}  // namespace

std::string assignment(std::string_view target, const expr::Value& value, bool global, bool exact,
                       const text::ExactLineTags& tags, int line) {
  const std::string_view text = value.text.view();
  // In exact mode an upvalue takes the form too when the function was named
  // after it: the form is what gives a function its name.
  const bool functionForm = ((global || isDottedPath(target)) && (!exact || !value.debugName().empty())) ||
                            (exact && value.closure && value.debugName().view() == target && isPlainName(target));
  if (functionForm && text.size() > 8 && text.starts_with("function(")) {
    std::string r = value.native ? "@native function " : "function ";
    r += target;
    r += text.substr(8);
    return r;
  }
  if (value.compoundOp() != expr::BinaryOp::None && value.compoundLeft().view() == target) {
    std::string r(target);
    r += ' ';
    r += value.compoundOpText();
    r += "= ";
    r += value.compoundRight().view();
    return r;
  }
  std::string r(target);
  if (tags.on() && line > 0 && value.startLine > line) {
    r += " =\n    ";
    r += tags.tag(value.startLine);
    r += "\n    ";
    r += text::indentFollowingLines(text);
    return r;
  }
  r += " = ";
  r += text;
  return r;
}

std::optional<expr::Value> compoundFieldBase(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  const flow::Facts& f = fn.flowFacts();
  if (!f.defUse) return std::nullopt;
  const int p = ins.pc, reg = ins.b;

  const expr::Value* pending = b.pendingAt(reg);
  if (pending == nullptr) return std::nullopt;
  const expr::Value& v = *pending;
  if (!v.canInline || v.multi || v.width != 1 || v.call || v.hasTable() || v.closure) return std::nullopt;
  if (b.isPinned(reg)) return std::nullopt;

  if (!isPlainName(v.text.view())) return std::nullopt;
  if (fn.names().hasLocVarNameAt(reg, p)) return std::nullopt;
  const std::span<const int> effects(v.effects.begin(), v.effects.end());
  if (fn.names().hasLocVarNameAtDef(reg, v.lastPC, v.origin, effects)) return std::nullopt;

  const bool lines = fn.hasLineInfo();
  if (lines && linesDiffer(fn.lineAt(v.origin), fn.lineAt(p))) return std::nullopt;

  // The base is read twice, here and by the store back into the same field,
  // and by nothing else.
  bool seenP = false;
  int s = -1;
  for (int use : f.defUse->defUses({v.origin, reg})) {
    if (use <= v.origin || use <= v.lastPC) continue;
    if (use == p) {
      seenP = true;
    } else if (s < 0) {
      s = use;
    } else if (use != s) {
      return std::nullopt;
    }
  }
  if (!seenP || s <= p) return std::nullopt;
  const bytecode::Instruction* store = f.instructions.get(s);
  if (store == nullptr || !store->is(bytecode::op::SETTABLEKS) || store->b != reg || store->aux != ins.aux)
    return std::nullopt;

  if (f.liveOut.get(s).has(reg) || f.exposedIn.get(p).has(reg) || f.exposedIn.get(s).has(reg)) return std::nullopt;
  if (lines && linesDiffer(fn.lineAt(p), fn.lineAt(s))) return std::nullopt;

  // Straight-line code from the load to the store.
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  bool reachedStore = false, leftOperand = false;
  int previous = p;
  auto from = std::upper_bound(f.pcOrder.begin(), f.pcOrder.end(), p);
  for (auto walk = from; walk != f.pcOrder.end(); ++walk) {
    const int pc = *walk;
    const auto& preds = f.preds.get(pc);
    if (preds.size() != 1 || preds[0] != previous) return std::nullopt;
    if (pc == s) {
      reachedStore = true;
      break;
    }
    const bytecode::Instruction* between = f.instructions.get(pc);
    if (between == nullptr) return std::nullopt;
    if (t.jumpOps.contains(*between) || t.testOps.contains(*between) || t.forPrepOps.contains(*between) ||
        t.barrierOps.contains(*between) || t.tableStoreOps.contains(*between))
      return std::nullopt;
    const flow::RegMask& written = f.writes.get(pc);
    if (written.has(reg) || !(written & v.regs).isZero()) return std::nullopt;
    if ((t.binaryOps.contains(*between) || t.constantBinaryOps.contains(*between) || between->is(bytecode::op::CONCAT)) &&
        between->a == store->a && between->b == ins.a)
      leftOperand = true;
    previous = pc;
  }
  if (!reachedStore || !leftOperand) return std::nullopt;

  expr::Value base = v;
  base.effects = {};
  return base;
}

}  // namespace mordwyn::decompiler::translate
