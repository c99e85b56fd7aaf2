#include "decompiler/inference/param_evidence.h"

#include <array>
#include <string>
#include <string_view>

#include "decompiler/bytecode/import_path.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/type_info.h"

namespace mordwyn::decompiler {
namespace {

using namespace op;

constexpr int kRegisters = 256;

bool inFrame(long long r) { return r >= 0 && r < kRegisters; }

// Which marks an instruction has just set.
struct SetMarks {
  regMask alias, typeofFn, typeofResult, isaMethod, isaResult, string;
};

// What the walk knows about each register. A bit in one of the masks is a
// mark; the texts belong to the isaResult and string marks.
struct RegisterMarks {
  regMask alias;         // holds the parameter
  regMask typeofFn;      // holds the global function typeof
  regMask typeofResult;  // holds typeof(parameter)
  regMask isaMethod;     // holds the IsA method looked up on the parameter
  regMask isaResult;     // holds parameter:IsA(class)
  regMask string;        // holds a string constant
  std::array<std::string_view, kRegisters> isaClass{};
  std::array<std::string_view, kRegisters> stringText{};

  // Clears every mark on the registers in `clobbered` except those in `kept`
  // (the marks the current instruction has just set).
  void clear(const regMask& clobbered, const SetMarks& kept);

  bool tracksParameter() const { return !(alias | typeofResult | isaResult).isZero(); }
};

void RegisterMarks::clear(const regMask& clobbered, const SetMarks& kept) {
  alias = alias.andNot(clobbered.andNot(kept.alias));
  typeofFn = typeofFn.andNot(clobbered.andNot(kept.typeofFn));
  typeofResult = typeofResult.andNot(clobbered.andNot(kept.typeofResult));
  isaMethod = isaMethod.andNot(clobbered.andNot(kept.isaMethod));
  isaResult = isaResult.andNot(clobbered.andNot(kept.isaResult));
  string = string.andNot(clobbered.andNot(kept.string));
}

void setString(RegisterMarks& m, SetMarks& set, int reg, std::string_view text) {
  if (!inFrame(reg)) return;
  m.string.add(reg);
  set.string.add(reg);
  m.stringText[static_cast<std::size_t>(reg)] = text;
}

// Most uses repeat a name already seen; only a new one is copied.
void addName(EvidenceNames& names, std::string_view name) {
  if (!names.contains(name)) names.emplace(name);
}

// The key constant of a keyed table access, field store or method call.
std::uint32_t keyConstant(const Instruction& ins) {
  return ins.Op == GETUDATAKS || ins.Op == SETUDATAKS || ins.Op == NAMECALLUDATA ? ins.Aux & 0xFFFFu : ins.Aux;
}

// The branch starting at `pc` returns at once: a RETURN, or one constant
// load followed by a RETURN.
bool isImmediateReturn(const facts& f, int pc) {
  const Instruction* ins = f.instructions.get(pc);
  if (ins == nullptr) return false;
  if (ins->Op == RETURN) return true;
  if (ins->Op != LOADNIL && ins->Op != LOADB && ins->Op != LOADN && ins->Op != LOADK && ins->Op != LOADKX)
    return false;
  const Instruction* next = f.instructions.get(ins->NextPC);
  return next != nullptr && next->Op == RETURN;
}

}  // namespace

ParamEvidence collectParamEvidence(const facts* f, int paramIndex, std::uint8_t rawTag, const Proto& proto) {
  ParamEvidence e;
  e.ParamIndex = paramIndex;
  e.IsUserdata = luauTypeBase(rawTag) == LuauType::Userdata;
  e.Optional = (rawTag & luauTypeOptionalBit) != 0;
  if (f == nullptr || !inFrame(paramIndex)) return e;

  RegisterMarks m;
  m.alias.add(paramIndex);
  for (int pc : f->pcOrder) {
    const Instruction* insp = f->instructions.get(pc);
    if (insp == nullptr) continue;
    const Instruction& ins = *insp;
    const int a = ins.A, b = ins.B;
    SetMarks set;
    // Registers whose marks go, beyond what the instruction itself writes.
    regMask alsoClobbered;

    switch (ins.Op) {
      case MOVE:
        if (m.alias.has(b)) {
          m.alias.add(a);
          set.alias.add(a);
        } else if (m.string.has(b)) {
          setString(m, set, a, m.stringText[static_cast<std::size_t>(b)]);
        } else {
          m.string.remove(a);
        }
        break;
      case LOADK:
      case LOADKX: {
        const std::int64_t index = ins.Op == LOADK ? ins.D : static_cast<std::int64_t>(ins.Aux);
        if (const std::string_view* s = stringConstantAt(proto, index))
          setString(m, set, a, *s);
        else
          m.string.remove(a);
        break;
      }
      case GETGLOBAL:
        if (const std::string_view* s = stringConstantAt(proto, ins.Aux); s != nullptr && *s == "typeof") {
          m.typeofFn.add(a);
          set.typeofFn.add(a);
        }
        break;
      case GETIMPORT:
        if (importPathName(ins.Aux, proto) == "typeof") {
          m.typeofFn.add(a);
          set.typeofFn.add(a);
        }
        break;
      case GETTABLEKS:
      case GETUDATAKS:
        if (m.alias.has(b))
          if (const std::string_view* s = stringConstantAt(proto, keyConstant(ins))) addName(e.FieldsRead, *s);
        break;
      case SETTABLEKS:
      case SETUDATAKS:
        if (m.alias.has(b))
          if (const std::string_view* s = stringConstantAt(proto, keyConstant(ins))) addName(e.FieldsWritten, *s);
        break;
      case NAMECALL:
      case NAMECALLUDATA:
        if (m.alias.has(b))
          if (const std::string_view* s = stringConstantAt(proto, keyConstant(ins))) {
            addName(e.MethodsCalled, *s);
            if (*s == "IsA") {
              m.isaMethod.add(a);
              set.isaMethod.add(a);
            }
          }
        break;
      case CALL:
      case CALLFB: {
        const bool typeofCall = m.typeofFn.has(a) && b == 2 && m.alias.has(a + 1);
        const bool isaCall = m.isaMethod.has(a) && b == 3 && m.string.has(a + 2);
        const std::string_view isaArg = isaCall ? m.stringText[static_cast<std::size_t>(a + 2)] : std::string_view();
        m.typeofResult.remove(a);
        m.isaResult.remove(a);
        m.isaMethod.remove(a);
        if (typeofCall) {
          m.typeofResult.add(a);
          set.typeofResult.add(a);
        }
        if (isaCall && !isaArg.empty() && inFrame(a)) {
          m.isaResult.add(a);
          set.isaResult.add(a);
          m.isaClass[static_cast<std::size_t>(a)] = isaArg;
        }
        break;
      }
      case JUMPIF:
      case JUMPIFNOT:
        if (m.isaResult.has(a)) {
          const long long failing = ins.Op == JUMPIF ? pc + 1LL : pc + ins.D + 1LL;
          if (isImmediateReturn(*f, static_cast<int>(failing)))
            addName(e.IsAGuards, m.isaClass[static_cast<std::size_t>(a)]);
        }
        break;
      case JUMPXEQKS:
        if (m.typeofResult.has(a))
          if (const std::string_view* s = stringConstantAt(proto, ins.Aux & 0xFFFFFFu)) {
            const bool jumpsOnInequality = (ins.Aux >> 31) != 0;
            const long long failing = jumpsOnInequality ? pc + ins.D + 1LL : pc + 2LL;
            if (isImmediateReturn(*f, static_cast<int>(failing))) addName(e.TypeofGuards, *s);
          }
        break;
      case FORGPREP:
      case FORGPREP_NEXT:
      case FORGPREP_INEXT:
        // The loop variables are written only by the latch after the body,
        // so in position order the body would see whatever those registers
        // held before the loop. Nothing at or above them survives into the
        // loop: the loop sits at the top of the frame.
        alsoClobbered = maskAbove(a + 3LL, kRegisters);
        break;
      default:
        break;
    }

    m.clear(f->defs.get(pc) | alsoClobbered, set);
    if (!m.tracksParameter()) break;
  }
  return e;
}

}  // namespace mordwyn::decompiler
