#include "decompiler/structure/condition_leaf.h"

#include <limits>
#include <string>
#include <string_view>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/constant_folding.h"

namespace mordwyn::decompiler {
namespace {

// The test's source line, 0 when it has none that belongs to this function.
int testLine(const FunctionContext& fn, int pc) {
  if (!fn.hasLineInfo()) return 0;
  const int line = fn.lineAt(pc);
  if (line <= 0) return 0;
  const long long defined = fn.proto().LineDefined;
  if (!fn.isMain() && defined > 0 && line < defined) return 0;
  return line;
}

// The second register of a comparison, checked against the frame.
Result<int> auxRegister(const FunctionContext& fn, std::uint32_t aux) {
  const int stack = fn.proto().StackSize;
  if (aux < static_cast<std::uint32_t>(std::max(stack, 0))) return static_cast<int>(aux);
  if (aux <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    return fn.checkRegister(static_cast<int>(aux));
  return Error::decompile(format("Invalid register %u (stack size %d)", aux, stack));
}

std::string_view mirrorOf(std::string_view opText) {
  for (const auto& [from, to] : opcodeTables().mirroredComparisons)
    if (from == opText) return to;
  return opText;
}

Result<condLeaf> truthTest(block& b, const Instruction& ins, const regMask& protectedRegs) {
  const operand ops[] = {makeOperand(ins.A, ins.PC)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, {}, false, {}, {}, protectedRegs));
  condLeaf l = truthLeaf(vals[0], ins.is(op::JUMPIF));
  const Value& v = vals[0];
  regMask only;
  only.add(ins.A);
  if (v.Origin < 0 && v.Regs == only) {
    l.bareLocal = true;
    l.bareReg = ins.A;
    l.pos.BareLocal = true;
    l.neg.BareLocal = true;
  }
  return l;
}

Result<condLeaf> comparison(structureContext& fn, block& b, const Instruction& ins, std::string_view opText,
                            bool notForm, const regMask& protectedRegs) {
  MORDWYN_ASSIGN_OR_RETURN(const int second, auxRegister(fn, ins.Aux));
  const operand ops[] = {makeOperand(ins.A, ins.PC), makeOperand(second, ins.PC)};
  const EffectList own{ins.PC};
  if ((opText == "<" || opText == "<=") && mirrored(b, ops)) {
    const operand swapped[] = {ops[1], ops[0]};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(swapped, own, false, {}, {}, protectedRegs));
    return compareLeaf(vals[0], mirrorOf(opText), vals[1], notForm, own);
  }
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, own, false, {}, {}, protectedRegs));
  return compareLeaf(vals[0], opText, vals[1], notForm, own);
}

Result<condLeaf> constantTest(structureContext& fn, block& b, const Instruction& ins, const regMask& protectedRegs) {
  const operand ops[] = {makeOperand(ins.A, ins.PC)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops, {}, false, {}, {}, protectedRegs));
  std::string text;
  if (ins.is(op::JUMPXEQKNIL)) {
    text = "nil";
  } else if (ins.is(op::JUMPXEQKB)) {
    text = (ins.Aux & 1u) != 0 ? "true" : "false";
  } else {
    MORDWYN_ASSIGN_OR_RETURN(text, fn.constantLiteral(static_cast<long long>(ins.Aux & 0xFFFFFFu)));
  }
  const bool swap = (ins.Aux >> 31) != 0;
  return compareLeaf(vals[0], "==", literalValue(std::move(text)), swap, {});
}

Result<condLeaf> leafOf(structureContext& fn, block& b, const Instruction& ins, const regMask& protectedRegs) {
  if (ins.is(op::JUMPIF) || ins.is(op::JUMPIFNOT)) return truthTest(b, ins, protectedRegs);
  if (ins.Name.starts_with("JUMPIF")) {
    const bool notForm = ins.Name.starts_with("JUMPIFNOT");
    const std::string plain = notForm ? "JUMPIF" + std::string(ins.Name.substr(9)) : std::string(ins.Name);
    const std::string_view opText = opcodeTables().comparisonOps.lookup(std::string_view(plain));
    if (!opText.empty()) return comparison(fn, b, ins, opText, notForm, protectedRegs);
  }
  if (ins.is(op::JUMPXEQKNIL) || ins.is(op::JUMPXEQKB) || ins.is(op::JUMPXEQKN) || ins.is(op::JUMPXEQKS))
    return constantTest(fn, b, ins, protectedRegs);
  return Error::decompile(format("Unsupported condition %.*s", static_cast<int>(ins.Name.size()), ins.Name.data()));
}

}  // namespace

bool mirrored(block& b, std::span<const operand> ops) {
  if (ops.size() != 2) return false;
  const Value* vals[2] = {nullptr, nullptr};
  for (std::size_t i = 0; i < 2; ++i) {
    const Value* v = b.pendingAt(ops[i].reg);
    if (v != nullptr && b.inlinable(ops[i], *v, ops, {})) vals[i] = v;
  }
  if (vals[0] != nullptr && vals[1] != nullptr && !vals[0]->Effects.empty() && !vals[1]->Effects.empty())
    return vals[1]->Effects[0] < vals[0]->Effects[0];
  return isConstantValue(vals[0]) && !isConstantValue(vals[1]);
}

Result<condLeaf> leaf(structureContext& fn, block& b, const Instruction& ins, const regMask& protectedRegs) {
  const int line = testLine(fn, ins.PC);
  MORDWYN_ASSIGN_OR_RETURN(condLeaf l, leafOf(fn, b, ins, protectedRegs));
  if (line > 0) {
    l.line = line;
    l.pos.stampLine(line);
    l.neg.stampLine(line);
  }
  return l;
}

}  // namespace mordwyn::decompiler
