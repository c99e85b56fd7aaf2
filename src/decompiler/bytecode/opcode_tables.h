// The read-only opcode and operator tables, reserved words, name sets and
// compiled text patterns of the decompiler.
//
// Everything is built in one place, `opcodeTables()`, on its first call,
// which a static initialiser makes while the library loads; afterwards it is
// only read, from any thread, without locks. Opcodes are handled by name throughout the
// decompiler: the `op::` constants carry the same names as `opcodeNames`, and
// sets are bitsets indexed by opcode number so that membership is one test.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decompiler/bytecode/instruction.h"

namespace re2 {
class RE2;
}

namespace mordwyn::decompiler::bytecode {

inline constexpr int opcodeCount = 90;

// Opcode numbers in standard numbering, named as in `opcodeNames`.
namespace op {
enum : std::uint8_t {
  NOP, BREAK, LOADNIL, LOADB, LOADN, LOADK, MOVE, GETGLOBAL, SETGLOBAL, GETUPVAL,
  SETUPVAL, CLOSEUPVALS, GETIMPORT, GETTABLE, SETTABLE, GETTABLEKS, SETTABLEKS, GETTABLEN, SETTABLEN, NEWCLOSURE,
  NAMECALL, CALL, RETURN, JUMP, JUMPBACK, JUMPIF, JUMPIFNOT, JUMPIFEQ, JUMPIFLE, JUMPIFLT,
  JUMPIFNOTEQ, JUMPIFNOTLE, JUMPIFNOTLT, ADD, SUB, MUL, DIV, MOD, POW, ADDK,
  SUBK, MULK, DIVK, MODK, POWK, AND, OR, ANDK, ORK, CONCAT,
  NOT, MINUS, LENGTH, NEWTABLE, DUPTABLE, SETLIST, FORNPREP, FORNLOOP, FORGLOOP, FORGPREP_INEXT,
  FASTCALL3, FORGPREP_NEXT, NATIVECALL, GETVARARGS, DUPCLOSURE, PREPVARARGS, LOADKX, JUMPX, FASTCALL, COVERAGE,
  CAPTURE, SUBRK, DIVRK, FASTCALL1, FASTCALL2, FASTCALL2K, FORGPREP, JUMPXEQKNIL, JUMPXEQKB, JUMPXEQKN,
  JUMPXEQKS, IDIV, IDIVK, GETUDATAKS, SETUDATAKS, NAMECALLUDATA, NEWCLASSMEMBER, CALLFB, CMPPROTO, FASTPCALL,
};
}  // namespace op

// The opcode number of a name, or -1 when no opcode has it.
int opcodeNumber(std::string_view name);

// A set of opcodes. Membership by number, by instruction or by name.
class OpcodeSet {
 public:
  bool contains(int opcode) const { return opcode >= 0 && opcode < 256 && bits_.test(static_cast<size_t>(opcode)); }
  bool contains(const Instruction& ins) const { return bits_.test(ins.op); }
  bool contains(std::string_view name) const { return contains(opcodeNumber(name)); }
  void add(int opcode) { bits_.set(static_cast<size_t>(opcode)); }
  size_t size() const { return bits_.count(); }

 private:
  std::bitset<256> bits_;
};

// Opcode -> Luau text; the empty text means "not in the map".
class OpcodeTextMap {
 public:
  std::string_view lookup(int opcode) const { return opcode >= 0 && opcode < 256 ? text_[static_cast<size_t>(opcode)] : std::string_view(); }
  std::string_view lookup(const Instruction& ins) const { return text_[ins.op]; }
  std::string_view lookup(std::string_view name) const { return lookup(opcodeNumber(name)); }
  bool contains(int opcode) const { return !lookup(opcode).empty(); }
  bool contains(const Instruction& ins) const { return !lookup(ins).empty(); }
  bool contains(std::string_view name) const { return !lookup(name).empty(); }
  void set(int opcode, std::string_view text) { text_.at(static_cast<size_t>(opcode)) = text; }
  size_t size() const;

 private:
  std::array<std::string_view, 256> text_{};
};

// A fixed set of names; `names` keeps the order in which they were given.
class NameSet {
 public:
  NameSet() = default;
  explicit NameSet(std::vector<std::string_view> names);
  bool contains(std::string_view name) const;
  const std::vector<std::string_view>& names() const { return names_; }
  size_t size() const { return names_.size(); }

 private:
  std::vector<std::string_view> names_;
  std::vector<std::string_view> sorted_;
  // The shortest and longest member and every byte of some member.
  std::size_t minSize_ = static_cast<std::size_t>(-1);
  std::size_t maxSize_ = 0;
  std::bitset<256> bytes_;
};

struct OpcodeTables {
  OpcodeTables();
  ~OpcodeTables();
  OpcodeTables(const OpcodeTables&) = delete;
  OpcodeTables& operator=(const OpcodeTables&) = delete;

  // The 90 opcode names, index = opcode number.
  std::array<std::string_view, opcodeCount> opcodeNames{};
  // The 29 opcodes whose instruction is followed by an AUX word.
  std::vector<std::string_view> auxOpcodes;
  // Indexed by opcode number: set exactly for the members of auxOpcodes.
  std::array<bool, 256> auxFlags{};

  // The 22 reserved words.
  NameSet luauKeywords;

  OpcodeTextMap binaryOps;          // ADD "+" ... IDIV "//"
  OpcodeTextMap constantBinaryOps;  // ADDK "+" ... IDIVK "//"
  OpcodeTextMap logicOps;           // AND "and", OR "or"
  OpcodeTextMap logicConstantOps;   // ANDK "and", ORK "or"
  OpcodeTextMap unaryOps;           // NOT "not", MINUS "-", LENGTH "#"
  OpcodeTextMap comparisonOps;      // JUMPIFEQ "==", JUMPIFLE "<=", JUMPIFLT "<"
  // "<" -> ">", "<=" -> ">=": the operator when the operands are written swapped.
  std::vector<std::pair<std::string_view, std::string_view>> mirroredComparisons;

  OpcodeSet forPrepOps;
  OpcodeSet jumpOps;
  OpcodeSet ignoredOps;
  OpcodeSet closureOps;
  OpcodeSet callOps;
  OpcodeSet namecallOps;
  OpcodeSet constantLoadOps;
  OpcodeSet registerLoadOps;
  OpcodeSet truthTestOps;
  OpcodeSet barrierOps;
  OpcodeSet tableStoreOps;
  // The conditional tests: names starting with "JUMPIF" or "JUMPXEQK".
  OpcodeSet testOps;
  // Every jump, test and loop instruction: names starting with "JUMP" or "FOR".
  OpcodeSet branchOps;
  // The fast calls, each followed by the CALL that falls back: names
  // starting with "FASTCALL", and FASTPCALL.
  OpcodeSet fastcallOps;

  // The 26 Roblox datatype names whose X.new(...) gives no variable name.
  NameSet datatypeConstructors;

  // "^[A-Za-z_][A-Za-z0-9_]*$" and the dotted form of two or more names.
  std::unique_ptr<re2::RE2> identifierPattern;
  std::unique_ptr<re2::RE2> dottedNamePattern;

  // Exact bits of a double -> its Luau text in terms of math.pi.
  std::unordered_map<std::uint64_t, std::string_view> piLiterals;

  // Optimisation-level detection: opcodes the compiler writes only at -O1 and
  // above, and the builtins it calls through FASTCALL.
  OpcodeSet o1OnlyOpcodes;
  NameSet fastcallBuiltins;

  // Name -> opcode number.
  std::unordered_map<std::string_view, int> opcodeByName;
};

// The tables, built on the first call.
const OpcodeTables& opcodeTables();

// The name of an opcode number in standard numbering ("" outside 0..89).
inline std::string_view opcodeName(int opcode) {
  return opcode >= 0 && opcode < opcodeCount ? opcodeTables().opcodeNames[static_cast<size_t>(opcode)] : std::string_view();
}

// Whether an opcode is a conditional test (JUMPIF..., JUMPXEQK...).
bool isTestOp(std::string_view name);
inline bool isTestOp(const Instruction& ins) { return opcodeTables().testOps.contains(ins); }

// The mirrored comparison operator of "<" or "<=", or "" for any other text.
std::string_view mirroredComparison(std::string_view op);

}  // namespace mordwyn::decompiler::bytecode
