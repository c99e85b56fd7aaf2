#include "decompiler/flow/closure_captures.h"

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler {

Result<const Constant*> protoConstant(const Proto& proto, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= proto.Constants.size())
    return Error::decompile(format("Invalid constant index %lld", static_cast<long long>(index)));
  return &proto.Constants[static_cast<std::size_t>(index)];
}

Result<int> childProto(const Bytecode& bytecode, const Proto& proto, const Instruction& ins) {
  std::int64_t child = 0;
  if (ins.Op == op::NEWCLOSURE) {
    if (ins.D < 0 || static_cast<std::size_t>(ins.D) >= proto.Children.size())
      return Error::decompile("Invalid child closure index");
    child = proto.Children[static_cast<std::size_t>(ins.D)];
  } else {
    MORDWYN_ASSIGN_OR_RETURN(const Constant* k, protoConstant(proto, ins.D));
    const auto* closure = std::get_if<ClosureConstant>(k);
    if (closure == nullptr) return Error::decompile("Invalid closure constant");
    child = closure->Proto;
  }
  if (child < 0 || static_cast<std::uint64_t>(child) >= bytecode.Protos.size())
    return Error::decompile("Invalid closure prototype index");
  return static_cast<int>(child);
}

Result<closureCaptureInfo> captures(const Bytecode& bytecode, const InstructionMap& insts, const Proto& proto,
                                    const Instruction& ins) {
  closureCaptureInfo info;
  MORDWYN_ASSIGN_OR_RETURN(info.child, childProto(bytecode, proto, ins));
  const int want = bytecode.Protos[static_cast<std::size_t>(info.child)].Upvalues;
  const bool dup = ins.Op == op::DUPCLOSURE;
  info.captures.reserve(static_cast<std::size_t>(want < 0 ? 0 : want));
  int pc = ins.NextPC;
  for (int i = 0; i < want; ++i) {
    auto it = insts.find(pc);
    if (it == insts.end() || it->second.Op != op::CAPTURE || it->second.A < 0 ||
        it->second.A > 2)
      return Error::decompile(format("Invalid closure capture at word %d", pc));
    const Instruction& cap = it->second;
    if (dup && kindOf(cap) == captureKind::byReference)
      return Error::decompile("DUPCLOSURE cannot capture a register by reference");
    if (kindOf(cap) == captureKind::upvalue) {
      if (cap.B < 0 || cap.B >= proto.Upvalues) return Error::decompile(format("Invalid upvalue index %d", cap.B));
    } else if (cap.B < 0 || cap.B >= proto.StackSize) {
      return Error::decompile(format("Invalid register %d (stack size %d)", cap.B, proto.StackSize));
    }
    info.captures.push_back(cap);
    pc = cap.NextPC;
  }
  info.nextPC = pc;
  return info;
}

}  // namespace mordwyn::decompiler
