/*
 * Builds one record per prototype in two stages. The first reads each prototype's instructions for
 * lines, return arity and closures, and counts creation sites by child over the whole program.
 * Once the counts are final, children with exactly one site get a uniqueDef, and upvalue origins
 * are traced from main through those. The indexes of register writes and jumps are filled later,
 * on first use, because they cost another walk over the code. The child and jump-target helpers
 * work on plain instructions and need no record.
 */
#include "decompiler/deinline/proto_info.h"

#include <algorithm>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/closure_capture_info.h"

namespace mordwyn::decompiler::deinline {

namespace {

using namespace bytecode::op;

// Writes of more registers than this are kept as one range entry.
constexpr int kMaxListedWidth = 3;

// Positions fit an int: code sizes are bounded by the input.
void appendWrite(std::unordered_map<int, std::vector<int>>& regs, int reg, int pc) {
  // Positions must arrive in ascending order, since regUnmodifiedBetween searches these lists by
  // bisection.
  auto& list = regs[reg];
  if (list.empty() || list.back() != pc) list.push_back(pc);
}

void buildRecord(const bytecode::Bytecode& bytecode, int index, ProtoInfo& info, std::vector<int>& defCount,
                 std::vector<std::optional<ClosureDef>>& latestDef) {
  const bytecode::Proto& proto = bytecode.protos[static_cast<std::size_t>(index)];
  const bytecode::InstructionMap& insts = *info.insts;
  const std::vector<int>& order = *info.order;

  // Words that start no instruction, such as AUX words, keep -1.
  info.pcToIdx.assign(proto.code.size() + 1, -1);
  for (std::size_t j = 0; j < order.size(); ++j) {
    const int pc = order[j];
    if (pc >= 0 && static_cast<std::size_t>(pc) < info.pcToIdx.size()) info.pcToIdx[static_cast<std::size_t>(pc)] = static_cast<int>(j);
  }

  // Without a line for each code word the three line fields stay 0.
  if (proto.lineInfo.size() == proto.code.size() && !order.empty()) {
    info.firstLine = proto.lineInfo[static_cast<std::size_t>(order.front())];
    std::int64_t lo = proto.lineDefined != 0 ? proto.lineDefined : 0;
    std::int64_t hi = proto.lineDefined;
    for (const int pc : order) {
      const std::int64_t line = proto.lineInfo[static_cast<std::size_t>(pc)];
      if (line <= 0) continue;
      if (lo == 0 || line < lo) lo = line;
      hi = std::max(hi, line);
    }
    info.minLine = lo;
    info.maxLine = hi;
  }

  int arity = 0;
  bool sawReturn = false;
  bool mixed = false;
  for (const int pc : order) {
    const bytecode::Instruction& ins = insts.at(pc);
    switch (ins.op) {
      case RETURN: {
        // B is the number of returned values plus one: 1 returns nothing and 2 returns one value.
        // A variable count (0) or several values become -1.
        const int a = ins.b == 1 ? 0 : ins.b == 2 ? 1 : -1;
        if (!sawReturn) {
          arity = a;
          sawReturn = true;
        } else if (a != arity) {
          mixed = true;
        }
        break;
      }
      case NEWCLOSURE:
      case DUPCLOSURE: {
        // Set before the child is resolved, so the flag holds even when no ClosureDef is kept.
        info.hasClosure = true;
        const auto child = resolveChildProto(bytecode, proto, ins);
        if (!child) break;
        const int upvalues = bytecode.protos[static_cast<std::size_t>(*child)].upvalues;
        ClosureDef def;
        def.parent = index;
        def.child = *child;
        def.pc = ins.pc;
        def.destReg = ins.a;
        def.isDup = ins.op == DUPCLOSURE;
        int next = ins.nextPC;
        while (static_cast<int>(def.captures.size()) < upvalues) {
          const bytecode::Instruction* cap = insts.get(next);
          if (cap == nullptr || cap->op != CAPTURE) break;
          def.captures.push_back(*cap);
          next = cap->nextPC;
        }
        // A site with too few CAPTUREs is neither kept nor counted, so in each kept definition
        // captures matches the child's upvalues one for one.
        if (static_cast<int>(def.captures.size()) != upvalues) break;
        def.endCapPC = next;
        ++defCount[static_cast<std::size_t>(*child)];
        // Copied before the move below empties def. The entry is used only when the count ends at
        // 1, and then it is the only definition.
        latestDef[static_cast<std::size_t>(*child)] = def;
        info.defs.push_back(std::move(def));
        break;
      }
      case CLOSEUPVALS:
        info.hasCloseUV = true;
        break;
      default:
        break;
    }
  }
  // A fixed arity needs at least one RETURN and agreement among them: one returning nothing and
  // one returning a value give -1.
  info.nrets = sawReturn && !mixed && (arity == 0 || arity == 1) ? arity : -1;
}

// Origins flow from main down the unique definitions; an explicit stack keeps
// deep closure nesting off the call stack.
void assignOrigins(const bytecode::Bytecode& bytecode, std::vector<ProtoInfo>& infos) {
  const std::size_t n = infos.size();
  if (bytecode.main < 0 || static_cast<std::size_t>(bytecode.main) >= n) return;
  std::vector<char> visited(n, 0);
  std::vector<int> stack{bytecode.main};
  while (!stack.empty()) {
    const int p = stack.back();
    stack.pop_back();
    // Ends the walk when closure definitions lead back to a prototype already handled, main
    // included.
    if (visited[static_cast<std::size_t>(p)] != 0) continue;
    visited[static_cast<std::size_t>(p)] = 1;
    std::vector<int> children;
    for (const ClosureDef& def : infos[static_cast<std::size_t>(p)].defs) {
      ProtoInfo& child = infos[static_cast<std::size_t>(def.child)];
      // With several creation sites an upvalue may come from different registers, so such a child
      // keeps an empty origins list and the walk does not go through it.
      if (!child.uniqueDef) continue;
      std::vector<std::optional<UpvalOrigin>> origins(def.captures.size());
      const auto& parentOrigins = infos[static_cast<std::size_t>(p)].origins;
      for (std::size_t i = 0; i < def.captures.size(); ++i) {
        const bytecode::Instruction& cap = def.captures[i];
        const std::optional<flow::CaptureKind> kind = flow::knownCaptureKind(cap);
        if (kind == flow::CaptureKind::byValue || kind == flow::CaptureKind::byReference) {
          // A captured register is itself the origin. An upvalue passed on copies the parent's
          // origin instead, so chains end at the real register: if main gives its register 3 to f
          // and f hands that upvalue to g, g's origin is register 3 of main. This needs the
          // parent's origins first, hence children are pushed only after theirs are set.
          origins[i] = UpvalOrigin{p, cap.b, def.pc, kind == flow::CaptureKind::byReference};
        } else if (kind == flow::CaptureKind::upvalue && static_cast<std::size_t>(cap.b) < parentOrigins.size()) {
          origins[i] = parentOrigins[static_cast<std::size_t>(cap.b)];
        }
      }
      child.origins = std::move(origins);
      children.push_back(def.child);
    }
    // Reversed so that the first definition's child is visited first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

std::optional<int> resolveChildProto(const bytecode::Bytecode& bytecode, const bytecode::Proto& proto, const bytecode::Instruction& ins) {
  std::int64_t child = -1;
  // NEWCLOSURE indexes the children list, while other opcodes are read as DUPCLOSURE, whose D
  // indexes the constants. Callers must pass one of these two.
  if (ins.op == NEWCLOSURE) {
    if (ins.d < 0 || static_cast<std::size_t>(ins.d) >= proto.children.size()) return std::nullopt;
    child = proto.children[static_cast<std::size_t>(ins.d)];
  } else {
    if (ins.d < 0 || static_cast<std::size_t>(ins.d) >= proto.constants.size()) return std::nullopt;
    const auto* closure = std::get_if<bytecode::ClosureConstant>(&proto.constants[static_cast<std::size_t>(ins.d)]);
    if (closure == nullptr) return std::nullopt;
    child = closure->proto;
  }
  if (child < 0 || static_cast<std::size_t>(child) >= bytecode.protos.size()) return std::nullopt;
  return static_cast<int>(child);
}

std::optional<std::vector<ProtoInfo>> analyzeForDeinlineWithDecoded(const bytecode::Bytecode& bytecode, bool roblox,
                                                                    const bytecode::DecodedProgram& program) {
  const std::size_t n = bytecode.protos.size();
  std::vector<ProtoInfo> infos(n);
  std::vector<int> defCount(n, 0);
  std::vector<std::optional<ClosureDef>> latestDef(n);
  for (std::size_t i = 0; i < n; ++i) {
    ProtoInfo& info = infos[i];
    if (const Result<bytecode::DecodedInstructions>* shared = program.find(static_cast<int>(i))) {
      // One prototype that failed to decode gives up the analysis of all of them.
      if (!shared->ok()) return std::nullopt;
      info.insts = &(*shared)->insts;
      info.order = &(*shared)->order;
    } else {
      auto decoded = bytecode::decodeInstructions(roblox, bytecode.protos[i]);
      if (!decoded) return std::nullopt;
      // Held through a shared pointer so that insts and order stay valid when the record is copied
      // or moved.
      info.owned = std::make_shared<const bytecode::DecodedInstructions>(std::move(*decoded));
      info.insts = &info.owned->insts;
      info.order = &info.owned->order;
    }
    buildRecord(bytecode, static_cast<int>(i), info, defCount, latestDef);
  }
  // Waits until each prototype has been read, because a later one may add another creation site.
  for (std::size_t i = 0; i < n; ++i)
    if (defCount[i] == 1) infos[i].uniqueDef = latestDef[i];
  assignOrigins(bytecode, infos);
  return infos;
}

void ProtoInfo::ensureModIndex() const {
  if (modIndexBuilt) return;
  modIndexBuilt = true;
  auto range = [&](int pc, int from, int to) {
    // Four registers or more become one entry: a CALL with A 5 and C 4 lists registers 5, 6 and 7,
    // but with C 5 it is stored as the range 5 to 8. When to is below from, nothing is recorded.
    if (to - from >= kMaxListedWidth) {
      rangeModPCs.push_back({pc, from, to});
      return;
    }
    for (int r = from; r <= to; ++r) appendWrite(regModPCs, r, pc);
  };
  for (const int pc : *order) {
    const bytecode::Instruction& ins = insts->at(pc);
    const int a = ins.a;
    switch (ins.op) {
      case MOVE: case LOADNIL: case LOADB: case LOADN: case LOADK: case LOADKX: case GETGLOBAL: case GETIMPORT:
      case GETUPVAL: case GETTABLE: case GETTABLEKS: case GETTABLEN: case GETUDATAKS: case NEWTABLE: case DUPTABLE:
      case NEWCLOSURE: case DUPCLOSURE: case CONCAT: case NOT: case MINUS: case LENGTH: case AND: case OR:
      case ANDK: case ORK: case ADD: case SUB: case MUL: case DIV: case MOD: case POW: case IDIV: case ADDK:
      case SUBK: case MULK: case DIVK: case MODK: case POWK: case IDIVK: case SUBRK: case DIVRK:
        range(pc, a, a);
        break;
      case NAMECALL: case NAMECALLUDATA:
        range(pc, a, a + 1);
        break;
      case FORNPREP: case FORNLOOP: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT:
        range(pc, a, a + 2);
        break;
      case FORGLOOP:
        // The low byte of AUX is the number of loop variables. With 2 of them the write covers
        // A+2, the loop's control value, up to A+4.
        range(pc, a + 2, a + 2 + static_cast<int>(ins.aux & 255));
        break;
      case CALL: case CALLFB:
        // C is the result count plus one: 3 writes A and A+1, and 1 writes nothing. With 0 the
        // results run up to the stack top, so the entry has no upper bound. GETVARARGS uses B the
        // same way.
        if (ins.c == 0) rangeModPCs.push_back({pc, a});
        else range(pc, a, a + ins.c - 2);
        break;
      case GETVARARGS:
        if (ins.b == 0) rangeModPCs.push_back({pc, a});
        else range(pc, a, a + ins.b - 2);
        break;
      case CLOSEUPVALS:
        rangeModPCs.push_back({pc, a});
        break;
      case CAPTURE:
        // A capture by reference lets the closure assign the register later, so the capture itself
        // counts as a write.
        if (a == 1) range(pc, ins.b, ins.b);
        break;
      default:
        break;
    }
  }
}

bool regUnmodifiedBetween(const ProtoInfo& info, int reg, int from, int to) {
  if (from >= to) return true;
  info.ensureModIndex();
  if (const auto it = info.regModPCs.find(reg); it != info.regModPCs.end()) {
    // The first write at or after from decides. With writes at 4 and 9, the window from 5 to 9 is
    // unmodified because its end is exclusive, while 5 to 10 is not.
    const auto first = std::lower_bound(it->second.begin(), it->second.end(), from);
    if (first != it->second.end() && *first < to) return false;
  }
  auto entry = std::lower_bound(info.rangeModPCs.begin(), info.rangeModPCs.end(), from,
                                [](const PcMinReg& e, int pc) { return e.pc < pc; });
  for (; entry != info.rangeModPCs.end() && entry->pc < to; ++entry)
    if (entry->minReg <= reg && reg <= entry->maxReg) return false;
  return true;
}

std::optional<int> encodedJumpTarget(const bytecode::Proto& proto, const bytecode::Instruction& ins) {
  switch (ins.op) {
    case JUMPX: {
      if (ins.pc < 0 || static_cast<std::size_t>(ins.pc) >= proto.code.size()) return std::nullopt;
      const std::int64_t t =
          std::int64_t{ins.pc} + (static_cast<std::int32_t>(proto.code[static_cast<std::size_t>(ins.pc)]) >> 8) + 1;
      return static_cast<int>(t);
    }
    case JUMP: case JUMPBACK: case FORNPREP: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT:
    case FORNLOOP: case FORGLOOP:
      return ins.pc + ins.d + 1;
    default:
      if (bytecode::isTestOp(ins)) return ins.pc + ins.d + 1;
      return std::nullopt;
  }
}

void ProtoInfo::ensureJumpIndex(const bytecode::Proto& proto) const {
  if (jumpIndexBuilt) return;
  jumpIndexBuilt = true;
  for (const int pc : *order) {
    const bytecode::Instruction& ins = insts->at(pc);
    if (const auto target = encodedJumpTarget(proto, ins)) {
      jumpEdges.push_back({*target, pc});
    } else if (ins.op == LOADB && ins.c != 0) {
      // The skip of a LOADB is a jump as well: code inside a window it lands in
      // is reachable from outside.
      jumpEdges.push_back({ins.nextPC + ins.c, pc});
    }
  }
  // Sorted by target so that jumps into a range of positions lie side by side. The stable sort
  // keeps jumps to the same target in code order.
  std::stable_sort(jumpEdges.begin(), jumpEdges.end(),
                   [](const JumpEdge& x, const JumpEdge& y) { return x.target < y.target; });
}

}  // namespace mordwyn::decompiler::deinline
