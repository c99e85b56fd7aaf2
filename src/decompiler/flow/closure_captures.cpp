/*
 * Resolves a closure instruction to a bounds-checked prototype index and gathers the run of
 * CAPTUREs behind it, turning malformed bytecode into an error result. The child found by
 * childProto comes first, because its upvalue count decides how many CAPTUREs are read. No state
 * is kept between calls.
 */
#include "decompiler/flow/closure_captures.h"

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::flow {

Result<const bytecode::Constant*> protoConstant(const bytecode::Proto& proto, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= proto.constants.size())
    return Error::decompile(format("Invalid constant index %lld", static_cast<long long>(index)));
  // Points into proto.constants, so it is valid only while that vector stays alive and unchanged.
  return &proto.constants[static_cast<std::size_t>(index)];
}

Result<int> childProto(const bytecode::Bytecode& bytecode, const bytecode::Proto& proto, const bytecode::Instruction& ins) {
  std::int64_t child = 0;
  if (ins.op == bytecode::op::NEWCLOSURE) {
    if (ins.d < 0 || static_cast<std::size_t>(ins.d) >= proto.children.size())
      return Error::decompile("Invalid child closure index");
    child = proto.children[static_cast<std::size_t>(ins.d)];
  } else {
    MORDWYN_ASSIGN_OR_RETURN(const bytecode::Constant* k, protoConstant(proto, ins.d));
    const auto* closure = std::get_if<bytecode::ClosureConstant>(k);
    if (closure == nullptr) return Error::decompile("Invalid closure constant");
    child = closure->proto;
  }
  // Both branches only supply a number; checking it here lets captures index protos directly.
  if (child < 0 || static_cast<std::uint64_t>(child) >= bytecode.protos.size())
    return Error::decompile("Invalid closure prototype index");
  return static_cast<int>(child);
}

Result<ClosureCaptureInfo> captures(const bytecode::Bytecode& bytecode, const bytecode::InstructionMap& insts, const bytecode::Proto& proto,
                                    const bytecode::Instruction& ins) {
  ClosureCaptureInfo info;
  MORDWYN_ASSIGN_OR_RETURN(info.child, childProto(bytecode, proto, ins));
  const int want = bytecode.protos[static_cast<std::size_t>(info.child)].upvalues;
  const bool dup = ins.op == bytecode::op::DUPCLOSURE;
  // A negative count must not reach the cast, where it would become a huge size; the loop then
  // runs zero times.
  info.captures.reserve(static_cast<std::size_t>(want < 0 ? 0 : want));
  int pc = ins.nextPC;
  for (int i = 0; i < want; ++i) {
    auto it = insts.find(pc);
    // The range of A is checked before kindOf, which would take a 7 for byValue.
    if (it == insts.end() || it->second.op != bytecode::op::CAPTURE || it->second.a < 0 ||
        it->second.a > 2)
      return Error::decompile(format("Invalid closure capture at word %d", pc));
    const bytecode::Instruction& cap = it->second;
    if (dup && kindOf(cap) == CaptureKind::byReference)
      return Error::decompile("DUPCLOSURE cannot capture a register by reference");
    // B is an index into one of two ranges: with stackSize 5, registers 0 to 4 pass.
    if (kindOf(cap) == CaptureKind::upvalue) {
      if (cap.b < 0 || cap.b >= proto.upvalues) return Error::decompile(format("Invalid upvalue index %d", cap.b));
    } else if (cap.b < 0 || cap.b >= proto.stackSize) {
      return Error::decompile(format("Invalid register %d (stack size %d)", cap.b, proto.stackSize));
    }
    info.captures.push_back(cap);
    pc = cap.nextPC;
  }
  // Without captures this is still ins.nextPC.
  info.nextPC = pc;
  return info;
}

}  // namespace mordwyn::decompiler::flow
