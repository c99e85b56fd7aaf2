/*
 * Turns decoded instructions into the yes-or-no flags of OptimizeSignals. The scan takes each
 * prototype in code order and keeps a mask of registers that hold a builtin, reset at calls and
 * branches. Global names read and written gather across the prototypes and are compared only after
 * the last one. Loop positions are worked out for main alone, where the captures of a closure
 * decide one flag. Names come from string constants, and an index that leads to none leaves the
 * instruction out of the name-based flags.
 */
#include "decompiler/deinline/optimize_signals.h"

#include <array>
#include <string_view>
#include <unordered_set>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/deinline/proto_info.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::deinline {

namespace {

using namespace bytecode::op;

// Builtins the compiler never calls through FASTCALL even at -O1: `next` and
// `os.clock` are plain calls, `select` is fast-called only as select(x, ...),
// and `pcall` only through FASTPCALL. A plain CALL of them says nothing about
// the level.
constexpr std::array<std::string_view, 4> kNotFastCalled{"next", "os.clock", "select", "pcall"};

bool isFastCalledBuiltin(std::string_view path) {
  for (const auto name : kNotFastCalled)
    if (path == name) return false;
  return bytecode::opcodeTables().fastcallBuiltins.contains(path);
}

bool isFenv(std::string_view name) { return name == "getfenv" || name == "setfenv"; }

std::optional<std::string_view> stringAt(const bytecode::Proto& proto, std::uint64_t index) {
  if (index >= proto.constants.size()) return std::nullopt;
  const auto* s = std::get_if<bytecode::StringConstant>(&proto.constants[static_cast<std::size_t>(index)]);
  if (s == nullptr) return std::nullopt;
  return s->value;
}

// The scan reads code in order and does not follow jumps, so what a register holds is known only
// along a straight run. A branch or RETURN ends that run. Forgetting a builtin too early can only
// miss a signal.
bool clearsBuiltins(const bytecode::Instruction& ins) { return bytecode::opcodeTables().branchOps.contains(ins) || ins.op == RETURN; }

// Per code position: whether it lies between a back jump's target and
// the back jump. The compiler never shares a closure made inside a loop.
std::vector<char> insideLoop(const bytecode::Proto& proto, const bytecode::InstructionMap& insts, const std::vector<int>& order) {
  // Difference array: a loop adds 1 at its first position and takes 1 away just past its back
  // jump, and the running sum gives the nesting depth. A back jump at 9 to 4 marks 4 to 9 as
  // inside. The two spare entries leave room for the decrement after the last word.
  std::vector<int> delta(proto.code.size() + 2, 0);
  for (const int pc : order) {
    const auto target = encodedJumpTarget(proto, insts.at(pc));
    if (!target || *target > pc || *target < 0) continue;
    ++delta[static_cast<std::size_t>(*target)];
    --delta[static_cast<std::size_t>(pc) + 1];
  }
  std::vector<char> inside(proto.code.size() + 1, 0);
  int depth = 0;
  for (std::size_t pc = 0; pc < inside.size(); ++pc) {
    depth += delta[pc];
    inside[pc] = depth > 0 ? 1 : 0;
  }
  return inside;
}

}  // namespace

std::optional<ImportPath> importGlobalPath(std::uint32_t path, const bytecode::Proto& proto) {
  // The top two bits hold the number of names, and each name is a 10-bit constant index, the first
  // in the highest bits. With a count of 2 and the indexes of "os" and "clock", the shifts are 20
  // and 10, first is "os" and dotted is "os.clock".
  const unsigned count = path >> 30;
  if (count == 0) return std::nullopt;
  ImportPath out;
  for (unsigned i = 0; i < count; ++i) {
    const auto name = stringAt(proto, (path >> (20 - 10 * i)) & 1023u);
    if (!name) return std::nullopt;
    if (i == 0) {
      out.first = *name;
    } else {
      out.dotted += '.';
    }
    out.dotted += *name;
  }
  return out;
}

bool isMainImmutableClosure(const bytecode::InstructionMap& insts, const std::vector<int>& order, std::size_t closureIndex,
                            const bytecode::Proto& child) {
  if (closureIndex >= order.size()) return false;
  const bytecode::Instruction* closure = insts.get(order[closureIndex]);
  if (closure == nullptr) return false;
  // The compiler captures a local by reference exactly when something
  // assigns it, anywhere in the script (another closure included), and then
  // no level shares the closure: only captures by value count.
  int next = closure->nextPC;
  for (int i = 0; i < child.upvalues; ++i) {
    const bytecode::Instruction* cap = insts.get(next);
    // Capture type 0 is by value. By reference, an upvalue passed on, or fewer CAPTUREs than the
    // child has upvalues all fail.
    if (cap == nullptr || cap->op != CAPTURE || cap->a != 0) return false;
    next = cap->nextPC;
  }
  return true;
}

std::optional<OptimizeSignals> scanOptimizeSignals(const bytecode::Bytecode& bytecode, const bytecode::DecodedProgram& program) {
  OptimizeSignals s;
  const std::size_t n = bytecode.protos.size();
  // The loop below uses find() and value() without checking them, which holds only for a program
  // that passed these tests.
  if (n == 0 || program.size() != n || !program.complete()) return std::nullopt;

  const bytecode::OpcodeTables& tables = bytecode::opcodeTables();
  std::vector<std::string_view> readGlobals;
  std::unordered_set<std::string_view> writtenGlobals;
  for (std::size_t j = 0; j < n; ++j) {
    const bytecode::Proto& proto = bytecode.protos[j];
    const bytecode::DecodedInstructions& decoded = program.find(static_cast<int>(j))->value();
    const bytecode::InstructionMap& map = decoded.insts;
    const std::vector<int>& order = decoded.order;
    const bool isMain = static_cast<int>(j) == bytecode.main;

    if (!isMain && proto.lineDefined > 0 && proto.lineInfo.size() == proto.code.size()) {
      for (const int pc : order) {
        const std::int64_t line = proto.lineInfo[static_cast<std::size_t>(pc)];
        if (line > 0 && line < proto.lineDefined) {
          s.lineBeforeDefined = true;
          break;
        }
      }
    }

    std::vector<char> loops;
    if (isMain) loops = insideLoop(proto, map, order);

    flow::RegMask builtins;  // registers that still hold a fast-called builtin
    for (std::size_t k = 0; k < order.size(); ++k) {
      const bytecode::Instruction& ins = map.at(order[k]);
      if (tables.o1OnlyOpcodes.contains(ins)) s.hasO1Opcode = true;
      switch (ins.op) {
        case CALL:
        case CALLFB:
          // B and C are the argument and result counts plus one, and 0 means a variable count, so
          // only calls with both counts fixed are taken. A call that follows a FASTCALL can set
          // this flag too, which is why isDefiniteO0 also asks for no O1 opcode.
          if (builtins.has(ins.a) && ins.b > 0 && ins.c > 0) s.builtinCallNoFastcall = true;
          builtins = flow::RegMask{};
          break;
        case GETGLOBAL: {
          const auto name = stringAt(proto, ins.aux);
          if (!name) break;
          if (isFenv(*name)) {
            // Import paths index constants with 10 bits, so with 1024 or more constants a
            // GETGLOBAL may be there for want of room and says nothing about the level.
            s.usesFenv = true;
          } else if (proto.constants.size() < 1024) {
            readGlobals.push_back(*name);
          }
          if (isFastCalledBuiltin(*name)) builtins.add(ins.a);
          else builtins.remove(ins.a);
          break;
        }
        case GETIMPORT: {
          const auto path = importGlobalPath(ins.aux, proto);
          if (!path) break;
          if (isFenv(path->first)) s.usesFenv = true;
          if (isFastCalledBuiltin(path->dotted)) builtins.add(ins.a);
          else builtins.remove(ins.a);
          break;
        }
        case SETGLOBAL: {
          const auto name = stringAt(proto, ins.aux);
          if (!name) break;
          writtenGlobals.insert(*name);
          if (isFenv(*name)) s.usesFenv = true;
          break;
        }
        case NEWCLOSURE: {
          // The closure replaces whatever register A held.
          builtins.remove(ins.a);
          const auto child = resolveChildProto(bytecode, proto, ins);
          if (!child) break;
          const bytecode::Proto& childProto = bytecode.protos[static_cast<std::size_t>(*child)];
          // The isMain test must stay ahead of the loops lookup, since loops is empty for other
          // prototypes.
          if (childProto.upvalues == 0) {
            s.newClosureNoUpvals = true;
          } else if (isMain && loops[static_cast<std::size_t>(ins.pc)] == 0 &&
                     isMainImmutableClosure(map, order, k, childProto)) {
            s.mainImmutableClosure = true;
          }
          break;
        }
        default:
          // Only a register holding a builtin has anything to lose here.
          if (builtins.isZero()) break;
          if (clearsBuiltins(ins)) builtins = flow::RegMask{};
          else if (flow::insWritesReg(ins, ins.a)) builtins.remove(ins.a);
          break;
      }
    }
  }
  // Judged only now because the SETGLOBAL of a name may stand in a later prototype than its read.
  for (const auto name : readGlobals)
    if (writtenGlobals.count(name) == 0) {
      s.unwrittenGlobalRead = true;
      break;
    }
  return s;
}

}  // namespace mordwyn::decompiler::deinline
