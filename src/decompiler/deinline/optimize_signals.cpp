#include "decompiler/deinline/optimize_signals.h"

#include <array>
#include <string_view>
#include <unordered_set>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/deinline/proto_info.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler {

namespace {

using namespace op;

// Builtins the compiler never calls through FASTCALL even at -O1: `next` and
// `os.clock` are plain calls, `select` is fast-called only as select(x, ...),
// and `pcall` only through FASTPCALL. A plain CALL of them says nothing about
// the level.
constexpr std::array<std::string_view, 4> kNotFastCalled{"next", "os.clock", "select", "pcall"};

bool isFastCalledBuiltin(std::string_view path) {
  for (const auto name : kNotFastCalled)
    if (path == name) return false;
  return opcodeTables().fastcallBuiltins.contains(path);
}

bool isFenv(std::string_view name) { return name == "getfenv" || name == "setfenv"; }

std::optional<std::string_view> stringAt(const Proto& proto, std::uint64_t index) {
  if (index >= proto.Constants.size()) return std::nullopt;
  const auto* s = std::get_if<StringConstant>(&proto.Constants[static_cast<std::size_t>(index)]);
  if (s == nullptr) return std::nullopt;
  return s->Value;
}

bool clearsBuiltins(const Instruction& ins) { return opcodeTables().branchOps.contains(ins) || ins.Op == RETURN; }

// Per code position: whether it lies between a back jump's target and
// the back jump. The compiler never shares a closure made inside a loop.
std::vector<char> insideLoop(const Proto& proto, const InstructionMap& insts, const std::vector<int>& order) {
  std::vector<int> delta(proto.Code.size() + 2, 0);
  for (const int pc : order) {
    const auto target = encodedJumpTarget(proto, insts.at(pc));
    if (!target || *target > pc || *target < 0) continue;
    ++delta[static_cast<std::size_t>(*target)];
    --delta[static_cast<std::size_t>(pc) + 1];
  }
  std::vector<char> inside(proto.Code.size() + 1, 0);
  int depth = 0;
  for (std::size_t pc = 0; pc < inside.size(); ++pc) {
    depth += delta[pc];
    inside[pc] = depth > 0 ? 1 : 0;
  }
  return inside;
}

}  // namespace

std::optional<importPath> importGlobalPath(std::uint32_t path, const Proto& proto) {
  const unsigned count = path >> 30;
  if (count == 0) return std::nullopt;
  importPath out;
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

bool isMainImmutableClosure(const InstructionMap& insts, const std::vector<int>& order, std::size_t closureIndex,
                            const Proto& child) {
  if (closureIndex >= order.size()) return false;
  const Instruction* closure = insts.get(order[closureIndex]);
  if (closure == nullptr) return false;
  // The compiler captures a local by reference exactly when something
  // assigns it, anywhere in the script (another closure included), and then
  // no level shares the closure: only captures by value count.
  int next = closure->NextPC;
  for (int i = 0; i < child.Upvalues; ++i) {
    const Instruction* cap = insts.get(next);
    if (cap == nullptr || cap->Op != CAPTURE || cap->A != 0) return false;
    next = cap->NextPC;
  }
  return true;
}

std::optional<optimizeSignals> scanOptimizeSignals(const Bytecode& bytecode, const DecodedProgram& program) {
  optimizeSignals s;
  const std::size_t n = bytecode.Protos.size();
  if (n == 0 || program.size() != n || !program.complete()) return std::nullopt;

  const OpcodeTables& tables = opcodeTables();
  std::vector<std::string_view> readGlobals;
  std::unordered_set<std::string_view> writtenGlobals;
  for (std::size_t j = 0; j < n; ++j) {
    const Proto& proto = bytecode.Protos[j];
    const DecodedInstructions& decoded = program.find(static_cast<int>(j))->value();
    const InstructionMap& map = decoded.insts;
    const std::vector<int>& order = decoded.order;
    const bool isMain = static_cast<int>(j) == bytecode.Main;

    if (!isMain && proto.LineDefined > 0 && proto.LineInfo.size() == proto.Code.size()) {
      for (const int pc : order) {
        const std::int64_t line = proto.LineInfo[static_cast<std::size_t>(pc)];
        if (line > 0 && line < proto.LineDefined) {
          s.lineBeforeDefined = true;
          break;
        }
      }
    }

    std::vector<char> loops;
    if (isMain) loops = insideLoop(proto, map, order);

    regMask builtins;  // registers that still hold a fast-called builtin
    for (std::size_t k = 0; k < order.size(); ++k) {
      const Instruction& ins = map.at(order[k]);
      if (tables.o1OnlyOpcodes.contains(ins)) s.hasO1Opcode = true;
      switch (ins.Op) {
        case CALL:
        case CALLFB:
          if (builtins.has(ins.A) && ins.B > 0 && ins.C > 0) s.builtinCallNoFastcall = true;
          builtins = regMask{};
          break;
        case GETGLOBAL: {
          const auto name = stringAt(proto, ins.Aux);
          if (!name) break;
          if (isFenv(*name)) {
            s.usesFenv = true;
          } else if (proto.Constants.size() < 1024) {
            readGlobals.push_back(*name);
          }
          if (isFastCalledBuiltin(*name)) builtins.add(ins.A);
          else builtins.remove(ins.A);
          break;
        }
        case GETIMPORT: {
          const auto path = importGlobalPath(ins.Aux, proto);
          if (!path) break;
          if (isFenv(path->first)) s.usesFenv = true;
          if (isFastCalledBuiltin(path->dotted)) builtins.add(ins.A);
          else builtins.remove(ins.A);
          break;
        }
        case SETGLOBAL: {
          const auto name = stringAt(proto, ins.Aux);
          if (!name) break;
          writtenGlobals.insert(*name);
          if (isFenv(*name)) s.usesFenv = true;
          break;
        }
        case NEWCLOSURE: {
          // The closure replaces whatever register A held.
          builtins.remove(ins.A);
          const auto child = resolveChildProto(bytecode, proto, ins);
          if (!child) break;
          const Proto& childProto = bytecode.Protos[static_cast<std::size_t>(*child)];
          if (childProto.Upvalues == 0) {
            s.newClosureNoUpvals = true;
          } else if (isMain && loops[static_cast<std::size_t>(ins.PC)] == 0 &&
                     isMainImmutableClosure(map, order, k, childProto)) {
            s.mainImmutableClosure = true;
          }
          break;
        }
        default:
          if (clearsBuiltins(ins)) builtins = regMask{};
          else if (insWritesReg(ins, ins.A)) builtins.remove(ins.A);
          break;
      }
    }
  }
  for (const auto name : readGlobals)
    if (writtenGlobals.count(name) == 0) {
      s.unwrittenGlobalRead = true;
      break;
    }
  return s;
}

}  // namespace mordwyn::decompiler
