// Per-prototype records for finding and undoing inlined calls: the decoded
// instructions, line range, return arity, the closures a function creates and
// where each of its upvalues comes from, with two indexes built on first use
// (the registers each instruction writes, and which jumps lead where).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/decoded_program.h"
#include "decompiler/bytecode/instruction.h"

namespace mordwyn::decompiler::deinline {

// One closure creation site.
struct ClosureDef {
  int parent = 0;    // prototype that creates the closure
  int child = 0;     // prototype created
  int pc = 0;        // position of the NEWCLOSURE or DUPCLOSURE
  int endCapPC = 0;  // position after the last CAPTURE (after the closure instruction without upvalues)
  int destReg = 0;   // register A of the closure instruction
  bool isDup = false;
  std::vector<bytecode::Instruction> captures;  // capture i feeds the child's upvalue i
};

// Where one upvalue of a prototype comes from.
struct UpvalOrigin {
  int proto = 0;   // prototype whose register is captured
  int reg = 0;
  int capPC = 0;   // position of the closure instruction that captured it
  bool byRef = false;
};

// An instruction that writes every register from minReg upwards (up to
// maxReg for a wide but bounded write, kept here rather than per register so
// that hostile code cannot make the index hundreds of times its size).
struct PcMinReg {
  int pc = 0;
  int minReg = 0;
  int maxReg = std::numeric_limits<int>::max();
};

struct JumpEdge {
  int target = 0;
  int srcPC = 0;
};

struct ProtoInfo {
  // The decoded instructions; they point into the program given to the
  // analysis, or into `owned` when the analysis had to decode them itself.
  const bytecode::InstructionMap* insts = nullptr;
  const std::vector<int>* order = nullptr;
  // Per code word (plus the end position): its index in `order`, or -1.
  std::vector<int> pcToIdx;
  std::int64_t minLine = 0;
  std::int64_t maxLine = 0;
  std::int64_t firstLine = 0;
  int nrets = -1;
  bool hasClosure = false;
  bool hasCloseUV = false;
  std::vector<ClosureDef> defs;
  // Per upvalue: where it comes from, or none when that is not known.
  std::vector<std::optional<UpvalOrigin>> origins;
  std::optional<ClosureDef> uniqueDef;

  // Built on first use by ensureModIndex / ensureJumpIndex. A record belongs
  // to one detection on one thread, so the lazily built indexes are mutable.
  mutable bool modIndexBuilt = false;
  mutable std::unordered_map<int, std::vector<int>> regModPCs;
  mutable std::vector<PcMinReg> rangeModPCs;
  mutable bool jumpIndexBuilt = false;
  mutable std::vector<JumpEdge> jumpEdges;  // sorted by target

  std::shared_ptr<const bytecode::DecodedInstructions> owned;

  // The order index of an instruction position, or -1.
  int indexOf(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) < pcToIdx.size() ? pcToIdx[static_cast<std::size_t>(pc)] : -1;
  }
  void ensureModIndex() const;
  // `proto` is the record's own prototype (JUMPX offsets live in its code words).
  void ensureJumpIndex(const bytecode::Proto& proto) const;
};

// The records of every prototype, or nullopt when one cannot be decoded.
// The program's decodings (a prototype beyond it is decoded here) are
// shared, not copied: the program must outlive the records.
std::optional<std::vector<ProtoInfo>> analyzeForDeinlineWithDecoded(const bytecode::Bytecode& bytecode, bool roblox,
                                                                    const bytecode::DecodedProgram& program);

// The prototype a NEWCLOSURE (through Children) or DUPCLOSURE (through its
// closure constant) of `proto` creates, when every index is valid.
std::optional<int> resolveChildProto(const bytecode::Bytecode& bytecode, const bytecode::Proto& proto, const bytecode::Instruction& ins);

// No instruction at a position in [from, to) may write `reg`.
bool regUnmodifiedBetween(const ProtoInfo& info, int reg, int from, int to);

// The target of a jump, test or loop instruction as encoded (position + D + 1,
// JUMPX's 24-bit offset; no trampoline is followed); nullopt for any other.
std::optional<int> encodedJumpTarget(const bytecode::Proto& proto, const bytecode::Instruction& ins);

}  // namespace mordwyn::decompiler::deinline
