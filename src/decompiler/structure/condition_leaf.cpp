/*
 * Builds the condition of one test instruction from values taken out of a block. leaf finds the
 * source line, leafOf picks a builder by opcode, and the builder takes its operands from the block
 * and turns them into a leaf holding both senses of the condition. leaf then stamps the line on
 * the leaf and on both senses. Whether a comparison is mirrored has to be settled before the take,
 * because that decision reads the values still pending in the block.
 */
#include "decompiler/structure/condition_leaf.h"

#include <limits>
#include <string>
#include <string_view>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/constant_folding.h"

namespace mordwyn::decompiler::structure {
namespace {

// The test's source line, 0 when it has none that belongs to this function.
int testLine(const expr::FunctionContext& fn, int pc) {
  if (!fn.hasLineInfo()) return 0;
  const int line = fn.lineAt(pc);
  if (line <= 0) return 0;
  const long long defined = fn.proto().lineDefined;
  if (!fn.isMain() && defined > 0 && line < defined) return 0;
  return line;
}

// The second register of a comparison, checked against the frame.
Result<int> auxRegister(const expr::FunctionContext& fn, std::uint32_t aux) {
  const int stack = fn.proto().stackSize;
  // Clamping a negative stack size to 0 keeps the unsigned cast from turning it into a huge limit.
  // With a stack of 5, aux 4 passes here and aux 5 is left to checkRegister; a value that does not
  // fit an int gets its error below instead of being cast.
  if (aux < static_cast<std::uint32_t>(std::max(stack, 0))) return static_cast<int>(aux);
  if (aux <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    return fn.checkRegister(static_cast<int>(aux));
  return Error::decompile(format("Invalid register %u (stack size %d)", aux, stack));
}

std::string_view mirrorOf(std::string_view opText) {
  for (const auto& [from, to] : bytecode::opcodeTables().mirroredComparisons)
    if (from == opText) return to;
  // An operator without an entry in the table comes back unchanged.
  return opText;
}

Result<expr::CondLeaf> truthTest(expr::Block& b, const bytecode::Instruction& ins, const flow::RegMask& protectedRegs) {
  const expr::Operand ops[] = {expr::makeOperand(ins.a, ins.pc)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, {}, false, {}, {}, protectedRegs));
  // The flag tells the two opcodes apart: JUMPIF jumps on a truthy value and JUMPIFNOT on a falsy
  // one, and pos has to describe the jump.
  expr::CondLeaf l = expr::truthLeaf(vals[0], ins.is(bytecode::op::JUMPIF));
  const expr::Value& v = vals[0];
  flow::RegMask only;
  only.add(ins.a);
  // A value that reads any register besides the tested one fails the mask comparison and is not
  // marked. The mark goes on both senses too, so it survives whichever one is used.
  if (v.origin < 0 && v.regs == only) {
    l.bareLocal = true;
    l.bareReg = ins.a;
    l.pos.bareLocal = true;
    l.neg.bareLocal = true;
  }
  return l;
}

Result<expr::CondLeaf> comparison(StructureContext& fn, expr::Block& b, const bytecode::Instruction& ins, std::string_view opText,
                            bool notForm, const flow::RegMask& protectedRegs) {
  MORDWYN_ASSIGN_OR_RETURN(const int second, auxRegister(fn, ins.aux));
  expr::Operand ops[] = {expr::makeOperand(ins.a, ins.pc), expr::makeOperand(second, ins.pc)};
  // Set before mirrored runs, since its inlining check looks at these same operands, and copied
  // along when they are swapped.
  ops[0].readAtConsumer = ops[1].readAtConsumer = true;
  // Comparing two registers can run a metamethod, so the comparison counts as an effect at its own
  // pc; truth and constant tests pass no effects.
  const expr::EffectList own{ins.pc};
  // Swapping sides and operator together keeps the truth value, so notForm passes through as it
  // is: 5 < x becomes x > 5. Equality keeps its operand order.
  if ((opText == "<" || opText == "<=") && mirrored(b, ops)) {
    const expr::Operand swapped[] = {ops[1], ops[0]};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(swapped, own, false, {}, {}, protectedRegs));
    return expr::compareLeaf(vals[0], mirrorOf(opText), vals[1], notForm, own);
  }
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, own, false, {}, {}, protectedRegs));
  return expr::compareLeaf(vals[0], opText, vals[1], notForm, own);
}

Result<expr::CondLeaf> constantTest(StructureContext& fn, expr::Block& b, const bytecode::Instruction& ins, const flow::RegMask& protectedRegs) {
  const expr::Operand ops[] = {expr::makeOperand(ins.a, ins.pc)};
  MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops, {}, false, {}, {}, protectedRegs));
  std::string text;
  if (ins.is(bytecode::op::JUMPXEQKNIL)) {
    text = "nil";
  } else if (ins.is(bytecode::op::JUMPXEQKB)) {
    text = (ins.aux & 1u) != 0 ? "true" : "false";
  } else {
    // The low 24 bits of aux index the constant table and the top bit negates the test: 0x80000003
    // jumps when the register differs from constant 3.
    MORDWYN_ASSIGN_OR_RETURN(text, fn.constantLiteral(static_cast<long long>(ins.aux & 0xFFFFFFu)));
  }
  const bool swap = (ins.aux >> 31) != 0;
  return expr::compareLeaf(vals[0], "==", expr::literalValue(std::move(text)), swap, {});
}

Result<expr::CondLeaf> leafOf(StructureContext& fn, expr::Block& b, const bytecode::Instruction& ins, const flow::RegMask& protectedRegs) {
  if (ins.is(bytecode::op::JUMPIF) || ins.is(bytecode::op::JUMPIFNOT)) return truthTest(b, ins, protectedRegs);
  if (ins.name.starts_with("JUMPIF")) {
    const bool notForm = ins.name.starts_with("JUMPIFNOT");
    // "JUMPIFNOT" has nine characters, so JUMPIFNOTLT is looked up as JUMPIFLT and the negation
    // travels in notForm.
    const std::string plain = notForm ? "JUMPIF" + std::string(ins.name.substr(9)) : std::string(ins.name);
    const std::string_view opText = bytecode::opcodeTables().comparisonOps.lookup(std::string_view(plain));
    if (!opText.empty()) return comparison(fn, b, ins, opText, notForm, protectedRegs);
  }
  if (ins.is(bytecode::op::JUMPXEQKNIL) || ins.is(bytecode::op::JUMPXEQKB) || ins.is(bytecode::op::JUMPXEQKN) || ins.is(bytecode::op::JUMPXEQKS))
    return constantTest(fn, b, ins, protectedRegs);
  return Error::decompile(format("Unsupported condition %.*s", static_cast<int>(ins.name.size()), ins.name.data()));
}

}  // namespace

bool mirrored(expr::Block& b, std::span<const expr::Operand> ops) {
  if (ops.size() != 2) return false;
  const expr::Value* vals[2] = {nullptr, nullptr};
  for (std::size_t i = 0; i < 2; ++i) {
    const expr::Value* v = b.pendingAt(ops[i].reg);
    if (v != nullptr && b.inlinable(ops[i], *v, ops, {})) vals[i] = v;
  }
  // When both values have effects, their first effects alone decide: 12 for the first operand and
  // 9 for the second means swap. The constant rule below is then not consulted.
  if (vals[0] != nullptr && vals[1] != nullptr && !vals[0]->effects.empty() && !vals[1]->effects.empty())
    return vals[1]->effects[0] < vals[0]->effects[0];
  return expr::isConstantValue(vals[0]) && !expr::isConstantValue(vals[1]);
}

Result<expr::CondLeaf> leaf(StructureContext& fn, expr::Block& b, const bytecode::Instruction& ins, const flow::RegMask& protectedRegs) {
  const int line = testLine(fn, ins.pc);
  MORDWYN_ASSIGN_OR_RETURN(expr::CondLeaf l, leafOf(fn, b, ins, protectedRegs));
  if (line > 0) {
    l.line = line;
    l.pos.stampLine(line);
    l.neg.stampLine(line);
  }
  return l;
}

}  // namespace mordwyn::decompiler::structure
