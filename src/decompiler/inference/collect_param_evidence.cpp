#include "decompiler/inference/collect_param_evidence.h"

#include <array>
#include <string>
#include <string_view>

#include "decompiler/bytecode/import_path.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/type_info.h"

namespace mordwyn::decompiler::inference {
namespace {

using namespace bytecode::op;

constexpr int kRegisters = 256;

bool inFrame(long long r) { return r >= 0 && r < kRegisters; }

// Which marks an instruction has just set.
struct SetMarks {
  flow::RegMask alias, typeofFn, typeofResult, isaMethod, isaResult, string;
};

// A text per register. A slot is read only for a register whose mark was set
// together with its text, so the slots need no clearing.
class RegisterTexts {
 public:
  void set(int reg, std::string_view text) { slots_[static_cast<std::size_t>(reg)] = {text.data(), text.size()}; }
  std::string_view operator[](std::size_t reg) const { return {slots_[reg].data, slots_[reg].size}; }

 private:
  struct Slot {
    const char* data;
    std::size_t size;
  };
  std::array<Slot, kRegisters> slots_;
};

// What the walk knows about each register. A bit in one of the Masks is a
// mark; the texts belong to the isaResult and string marks.
struct RegisterMarks {
  flow::RegMask alias;         // holds the parameter
  flow::RegMask typeofFn;      // holds the global function typeof
  flow::RegMask typeofResult;  // holds typeof(parameter)
  flow::RegMask isaMethod;     // holds the IsA method looked up on the parameter
  flow::RegMask isaResult;     // holds parameter:IsA(class)
  flow::RegMask string;        // holds a string constant
  RegisterTexts isaClass;
  RegisterTexts stringText;

  // Clears every mark on the registers in `clobbered` except those in `kept`
  // (the marks the current instruction has just set).
  void clear(const flow::RegMask& clobbered, const SetMarks& kept);

  bool tracksParameter() const { return !(alias | typeofResult | isaResult).isZero(); }
  flow::RegMask any() const { return alias | typeofFn | typeofResult | isaMethod | isaResult | string; }
};

void RegisterMarks::clear(const flow::RegMask& clobbered, const SetMarks& kept) {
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
  m.stringText.set(reg, text);
}

// Most uses repeat a name already seen; only a new one is copied.
void addName(types::EvidenceNames& names, std::string_view name) {
  if (!names.contains(name)) names.emplace(name);
}

// The key constant of a keyed table access, field store or method call.
std::uint32_t keyConstant(const bytecode::Instruction& ins) {
  return ins.op == GETUDATAKS || ins.op == SETUDATAKS || ins.op == NAMECALLUDATA ? ins.aux & 0xFFFFu : ins.aux;
}

// The branch starting at `pc` returns at once: a RETURN, or one constant
// load followed by a RETURN.
bool isImmediateReturn(const flow::Facts& f, int pc) {
  const bytecode::Instruction* ins = f.instructions.get(pc);
  if (ins == nullptr) return false;
  if (ins->op == RETURN) return true;
  if (ins->op != LOADNIL && ins->op != LOADB && ins->op != LOADN && ins->op != LOADK && ins->op != LOADKX)
    return false;
  const bytecode::Instruction* next = f.instructions.get(ins->nextPC);
  return next != nullptr && next->op == RETURN;
}

}  // namespace

types::ParamEvidence collectParamEvidence(const flow::Facts* f, int paramIndex, std::uint8_t rawTag, const bytecode::Proto& proto) {
  types::ParamEvidence e;
  e.paramIndex = paramIndex;
  e.isUserdata = bytecode::luauTypeBase(rawTag) == bytecode::LuauType::Userdata;
  e.optional = (rawTag & bytecode::luauTypeOptionalBit) != 0;
  if (f == nullptr || !inFrame(paramIndex)) return e;

  RegisterMarks m;
  m.alias.add(paramIndex);
  for (int pc : f->pcOrder) {
    const bytecode::Instruction* insp = f->instructions.get(pc);
    if (insp == nullptr) continue;
    const bytecode::Instruction& ins = *insp;
    const int a = ins.a, b = ins.b;
    SetMarks set;
    // Registers whose marks go, beyond what the instruction itself writes.
    flow::RegMask alsoClobbered;

    switch (ins.op) {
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
        const std::int64_t index = ins.op == LOADK ? ins.d : static_cast<std::int64_t>(ins.aux);
        if (const std::string_view* s = bytecode::stringConstantAt(proto, index))
          setString(m, set, a, *s);
        else
          m.string.remove(a);
        break;
      }
      case GETGLOBAL:
        if (const std::string_view* s = bytecode::stringConstantAt(proto, ins.aux); s != nullptr && *s == "typeof") {
          m.typeofFn.add(a);
          set.typeofFn.add(a);
        }
        break;
      case GETIMPORT:
        if (bytecode::importPathName(ins.aux, proto) == "typeof") {
          m.typeofFn.add(a);
          set.typeofFn.add(a);
        }
        break;
      case GETTABLEKS:
      case GETUDATAKS:
        if (m.alias.has(b))
          if (const std::string_view* s = bytecode::stringConstantAt(proto, keyConstant(ins))) addName(e.fieldsRead, *s);
        break;
      case SETTABLEKS:
      case SETUDATAKS:
        if (m.alias.has(b))
          if (const std::string_view* s = bytecode::stringConstantAt(proto, keyConstant(ins))) addName(e.fieldsWritten, *s);
        break;
      case NAMECALL:
      case NAMECALLUDATA:
        if (m.alias.has(b))
          if (const std::string_view* s = bytecode::stringConstantAt(proto, keyConstant(ins))) {
            addName(e.methodsCalled, *s);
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
          m.isaClass.set(a, isaArg);
        }
        break;
      }
      case JUMPIF:
      case JUMPIFNOT:
        if (m.isaResult.has(a)) {
          const long long failing = ins.op == JUMPIF ? pc + 1LL : pc + ins.d + 1LL;
          if (isImmediateReturn(*f, static_cast<int>(failing)))
            addName(e.isAGuards, m.isaClass[static_cast<std::size_t>(a)]);
        }
        break;
      case JUMPXEQKS:
        if (m.typeofResult.has(a))
          if (const std::string_view* s = bytecode::stringConstantAt(proto, ins.aux & 0xFFFFFFu)) {
            const bool jumpsOnInequality = (ins.aux >> 31) != 0;
            const long long failing = jumpsOnInequality ? pc + ins.d + 1LL : pc + 2LL;
            if (isImmediateReturn(*f, static_cast<int>(failing))) addName(e.typeofGuards, *s);
          }
        break;
      case FORGPREP:
      case FORGPREP_NEXT:
      case FORGPREP_INEXT:
        // The loop variables are written only by the latch after the body,
        // so in position order the body would see whatever those registers
        // held before the loop. Nothing at or above them survives into the
        // loop: the loop sits at the top of the frame.
        alsoClobbered = flow::maskAbove(a + 3LL, kRegisters);
        break;
      default:
        break;
    }

    // Most instructions write no register that holds a mark. The parameter's
    // marks go only here and in a call, so only then can the walk end.
    const flow::RegMask clobbered = f->defs.get(pc) | alsoClobbered;
    if (!(clobbered & m.any()).isZero()) {
      m.clear(clobbered, set);
      if (!m.tracksParameter()) break;
    } else if ((ins.op == CALL || ins.op == CALLFB) && !m.tracksParameter()) {
      break;
    }
  }
  return e;
}

}  // namespace mordwyn::decompiler::inference
