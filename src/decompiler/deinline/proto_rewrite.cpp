/*
 * Builds a new version of one prototype in which matched windows of instructions become calls.
 * Instructions are copied in order, a call sequence takes the place of each window, and copying
 * resumes at the window's exit. The new place of each instruction is noted on the way, so that
 * jumps and skips, parked as FixUps, can be encoded again once the whole layout is known. Debug
 * ranges are then moved along with the code. A jump that no longer fits or has lost its target
 * abandons the rewrite, and the caller gets an empty prototype.
 */
#include "decompiler/deinline/proto_rewrite.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/deinline/constant_equality.h"

namespace mordwyn::decompiler::deinline {

namespace {

using namespace bytecode::op;

// A position-dependent operand to rebuild once every new position is known.
struct FixUp {
  // The kinds differ in the field they rewrite: jump has the signed 16-bit D, jumpX a signed
  // 24-bit offset, and skip the unsigned 8-bit C.
  enum Kind { jump, jumpX, skip } how = jump;
  int newPC = 0;      // the rewritten instruction's first word
  int newNext = 0;    // its next position (skips count from there)
  int oldTarget = 0;
};

// Must name the same opcodes as encodedJumpTarget: one missing here would be copied with its old
// distance, and one unknown there makes run fail.
bool isRewrittenJump(const bytecode::Instruction& ins) {
  switch (ins.op) {
    case JUMP: case JUMPBACK: case JUMPX: case FORNPREP: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT:
    case FORNLOOP: case FORGLOOP:
      return true;
    default:
      return bytecode::isTestOp(ins);
  }
}

// Instructions whose C operand skips forward to a later instruction.
bool hasSkip(const bytecode::Instruction& ins) {
  switch (ins.op) {
    case LOADB: return ins.c != 0;
    case FASTCALL: case FASTCALL1: case FASTCALL2: case FASTCALL2K: case FASTCALL3: return true;
    default: return false;
  }
}

// Serves a single run, which moves the code and line buffers away at its end. The bytecode and the
// records are held by reference and must outlive it.
class Rewriter {
 public:
  Rewriter(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int index, const DeinlineCapAdds* captures,
           const DeinlinePairTable& pairs, bool roblox)
      : infos_(infos),
        index_(index),
        old_(bytecode.protos[static_cast<std::size_t>(index)]),
        info_(infos[static_cast<std::size_t>(index)]),
        captures_(captures),
        pairs_(pairs),
        roblox_(roblox),
        fullLines_(old_.lineInfo.size() == old_.code.size()),
        newPos_(old_.code.size() + 1, -1) {}

  bool run(std::vector<InlineMatch> matches, bytecode::Proto& out);

 private:
  std::uint32_t opByte(int opcode) const {
    // Only new instructions pass through here. Copied words keep the opcode byte they came with,
    // since the fix-ups change nothing but operands.
    return roblox_ ? bytecode::encodeRobloxOpcode(opcode) : static_cast<std::uint32_t>(opcode);
  }
  std::uint32_t abc(int opcode, int a, int b, int c) const {
    return opByte(opcode) | (static_cast<std::uint32_t>(a & 255) << 8) | (static_cast<std::uint32_t>(b & 255) << 16) |
           (static_cast<std::uint32_t>(c & 255) << 24);
  }
  std::uint32_t ad(int opcode, int a, int d) const {
    return opByte(opcode) | (static_cast<std::uint32_t>(a & 255) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(d)) << 16);
  }
  void emit(std::uint32_t word, std::int64_t line) {
    // Code and lines grow together, one line for each word including AUX words, so the new line
    // info again matches the code in length.
    code_.push_back(word);
    lines_.push_back(line);
  }
  std::int64_t oldLine(int pc) const {
    return fullLines_ && pc >= 0 && static_cast<std::size_t>(pc) < old_.lineInfo.size()
               ? old_.lineInfo[static_cast<std::size_t>(pc)]
               : old_.lineDefined;
  }
  void writeCaptures(int oldPC, std::int64_t line) {
    if (captures_ == nullptr) return;
    const auto it = captures_->find(oldPC);
    if (it == captures_->end()) return;
    for (const DeinlineCapAdd& c : it->second) emit(abc(CAPTURE, static_cast<int>(c.kind), c.reg, 0), line);
    // Counts positions rather than single captures, to be compared with the size of the map at the
    // end of run.
    ++capturesWritten_;
  }
  int constantIndex(const bytecode::Constant& k, bytecode::Proto& out);
  bool callSequence(const InlineMatch& m, bytecode::Proto& out);
  bool applyFixUps();

  const std::vector<ProtoInfo>& infos_;
  int index_;
  const bytecode::Proto& old_;
  const ProtoInfo& info_;
  const DeinlineCapAdds* captures_;
  const DeinlinePairTable& pairs_;
  bool roblox_;
  bool fullLines_;
  std::vector<int> newPos_;
  std::vector<std::uint32_t> code_;
  std::vector<std::int64_t> lines_;
  std::vector<FixUp> fixUps_;
  std::unordered_map<std::string_view, int> strings_;
  std::unordered_map<std::uint64_t, int> numbers_;
  int stackSize_ = 0;
  std::size_t capturesWritten_ = 0;
};

int Rewriter::constantIndex(const bytecode::Constant& k, bytecode::Proto& out) {
  // New constants go at the end, so the indexes inside copied instructions stay valid.
  auto append = [&]() {
    out.constants.push_back(k);
    return static_cast<int>(out.constants.size() - 1);
  };
  if (const auto* s = std::get_if<bytecode::StringConstant>(&k)) {
    const auto it = strings_.find(s->value);
    if (it != strings_.end()) return it->second;
    const int x = append();
    strings_.emplace(s->value, x);
    return x;
  }
  if (const auto* n = std::get_if<bytecode::NumberConstant>(&k)) {
    // Keyed by bit pattern because comparing values would merge 0 with -0 and would never find a
    // NaN again.
    const auto bits = std::bit_cast<std::uint64_t>(n->value);
    const auto it = numbers_.find(bits);
    if (it != numbers_.end()) return it->second;
    const int x = append();
    numbers_.emplace(bits, x);
    return x;
  }
  for (std::size_t i = 0; i < out.constants.size(); ++i)
    if (constantValuesEqual(out.constants[i], k, out, out)) return static_cast<int>(i);
  return append();
}

bool Rewriter::callSequence(const InlineMatch& m, bytecode::Proto& out) {
  // The call is set up just above the old frame, where it cannot overwrite a register the function
  // uses. Each window starts at the same base, so the frame grows to the largest call and not to
  // their sum.
  const int base = old_.stackSize;
  // Trailing nil arguments are dropped, as a missing argument reads as nil in the callee. Register
  // 3, 5, nil becomes two arguments, but nil, 7 keeps both.
  std::size_t n = m.paramArgs.size();
  while (n > 0 && m.paramArgs[n - 1].isConst && std::holds_alternative<bytecode::NilConstant>(m.paramArgs[n - 1].constVal)) --n;
  // One register for the function plus the larger of arguments and results: base 10 with two
  // arguments and one result uses 10 to 12, a frame of 13.
  const int frame = base + std::max(static_cast<int>(n), m.nrets) + 1;
  if (frame > kMaxFrameRegisters) return false;
  stackSize_ = std::max(stackSize_, frame);
  const std::int64_t line = m.callLine;

  const auto pair = pairs_.find({index_, m.callee});
  if (pair == pairs_.end() || m.callee < 0 || static_cast<std::size_t>(m.callee) >= infos_.size()) return false;
  // A negative entry means this function holds the callee's closure in the register that created
  // it. Otherwise the entry is the index of the upvalue that holds it.
  if (pair->second < 0) {
    const auto& def = infos_[static_cast<std::size_t>(m.callee)].uniqueDef;
    if (!def) return false;
    emit(abc(MOVE, base, def->destReg, 0), line);
  } else {
    if (pair->second > kMaxUpvalueIndex) return false;
    emit(abc(GETUPVAL, base, pair->second, 0), line);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const ParamArg& a = m.paramArgs[i];
    const int r = base + 1 + static_cast<int>(i);
    if (!a.isConst) {
      emit(abc(MOVE, r, a.reg, 0), line);
    } else if (std::holds_alternative<bytecode::NilConstant>(a.constVal)) {
      emit(abc(LOADNIL, r, 0, 0), line);
    } else if (const auto* b = std::get_if<bytecode::BoolConstant>(&a.constVal)) {
      emit(abc(LOADB, r, b->value ? 1 : 0, 0), line);
    } else {
      const auto* num = std::get_if<bytecode::NumberConstant>(&a.constVal);
      // LOADN carries a signed 16-bit integer, so 3 fits, while 0.5 and 40000 go through the
      // constant table. So does -0, whose sign an integer would lose.
      if (num != nullptr && std::trunc(num->value) == num->value && !(num->value == 0 && std::signbit(num->value)) &&
          num->value >= -32768 && num->value <= 32767) {
        emit(ad(LOADN, r, static_cast<int>(num->value)), line);
        continue;
      }
      const int x = constantIndex(a.constVal, out);
      // LOADK has the same signed 16-bit limit for its index. Beyond it, LOADKX takes the index
      // from the AUX word that follows.
      if (x <= 32767) {
        emit(ad(LOADK, r, x), line);
      } else {
        emit(abc(LOADKX, r, 0, 0), line);
        emit(static_cast<std::uint32_t>(x), line);
      }
    }
  }
  // Both counts are stored plus one: two arguments and one result give B 3 and C 2. The result
  // lands in base, over the function, and is moved from there when the match names a destination.
  emit(abc(CALL, base, static_cast<int>(n) + 1, m.nrets + 1), line);
  if (m.nrets == 1 && m.destReg >= 0) emit(abc(MOVE, m.destReg, base, 0), line);
  return true;
}

bool Rewriter::applyFixUps() {
  for (const FixUp& f : fixUps_) {
    if (f.oldTarget < 0 || static_cast<std::size_t>(f.oldTarget) >= newPos_.size()) return false;
    const int target = newPos_[static_cast<std::size_t>(f.oldTarget)];
    // A position swallowed by a window has no new place, so a jump into its middle fails here. A
    // jump to its start lands on the call sequence.
    if (target < 0) return false;
    std::uint32_t& word = code_[static_cast<std::size_t>(f.newPC)];
    if (f.how == FixUp::skip) {
      // Skips count from the next instruction: with newNext 11 and a target of 14, C becomes 3.
      // Negative values fail because a skip only goes forward.
      const int c = target - f.newNext;
      if (c < 0 || c > 255) return false;
      word = (word & 0x00FFFFFFu) | (static_cast<std::uint32_t>(c) << 24);
      continue;
    }
    // Counted from the word after the jump, as encodedJumpTarget reads it: a jump at 8 to 3 gets
    // -6.
    const int delta = target - f.newPC - 1;
    if (f.how == FixUp::jumpX) {
      if (delta < -(1 << 23) || delta >= (1 << 23)) return false;
      word = (word & 0xFFu) | (static_cast<std::uint32_t>(delta) << 8);
    } else {
      if (delta < -32768 || delta > 32767) return false;
      word = (word & 0xFFFFu) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16);
    }
  }
  return true;
}

bool Rewriter::run(std::vector<InlineMatch> matches, bytecode::Proto& out) {
  if (info_.order == nullptr || info_.insts == nullptr) return false;
  out = old_;
  stackSize_ = old_.stackSize;
  for (std::size_t i = 0; i < old_.constants.size(); ++i) {
    // With duplicate constants the lowest index wins, because emplace leaves an existing key
    // alone.
    const bytecode::Constant& k = old_.constants[i];
    if (const auto* s = std::get_if<bytecode::StringConstant>(&k)) strings_.emplace(s->value, static_cast<int>(i));
    if (const auto* n = std::get_if<bytecode::NumberConstant>(&k))
      numbers_.emplace(std::bit_cast<std::uint64_t>(n->value), static_cast<int>(i));
  }
  std::sort(matches.begin(), matches.end(),
            [](const InlineMatch& a, const InlineMatch& b) { return a.startPC < b.startPC; });

  const std::vector<int>& order = *info_.order;
  std::size_t next = 0;
  std::size_t j = 0;
  while (j < order.size()) {
    const int p = order[j];
    // Written before the new place of p is recorded, so a jump to p lands behind the added
    // CAPTUREs and not among them.
    writeCaptures(p, p > 0 ? oldLine(p - 1) : old_.lineDefined);
    if (next < matches.size() && matches[next].startPC < p) return false;  // overlapping windows
    if (next < matches.size() && matches[next].startPC == p) {
      const InlineMatch& m = matches[next++];
      newPos_[static_cast<std::size_t>(p)] = static_cast<int>(code_.size());
      if (!callSequence(m, out)) return false;
      const int resume = info_.indexOf(m.exitPC);
      // No instruction starts at the exit, as when the window reaches the end of the code, so
      // copying stops.
      if (resume < 0) break;
      // The exit must lie past the window's start, or the loop would not advance.
      if (static_cast<std::size_t>(resume) <= j) return false;
      j = static_cast<std::size_t>(resume);
      continue;
    }
    const bytecode::Instruction& ins = info_.insts->at(p);
    const int at = static_cast<int>(code_.size());
    newPos_[static_cast<std::size_t>(p)] = at;
    if (isRewrittenJump(ins)) {
      const auto target = encodedJumpTarget(old_, ins);
      if (!target) return false;
      fixUps_.push_back({ins.op == JUMPX ? FixUp::jumpX : FixUp::jump, at, 0, *target});
    } else if (hasSkip(ins)) {
      fixUps_.push_back({FixUp::skip, at, at + (ins.nextPC - ins.pc), ins.nextPC + ins.c});
    }
    for (int w = ins.pc; w < ins.nextPC; ++w) emit(old_.code[static_cast<std::size_t>(w)], oldLine(w));
    ++j;
  }
  // A match is left over when its start is not an instruction that was reached, for example beyond
  // the place where copying stopped.
  if (next < matches.size()) return false;
  const int oldSize = static_cast<int>(old_.code.size());
  writeCaptures(oldSize, oldSize > 0 ? oldLine(oldSize - 1) : old_.lineDefined);
  // An added capture whose position lies inside a window was never visited. Dropping it would
  // leave a closure short of a capture, so the rewrite fails instead.
  if (captures_ != nullptr && capturesWritten_ != captures_->size()) return false;
  // Gives the end position a place, so that jumps to just past the last word can be resolved.
  newPos_[static_cast<std::size_t>(oldSize)] = static_cast<int>(code_.size());
  if (!applyFixUps()) return false;

  // Debug ranges follow the code; a position without its own new place (an
  // AUX word, or one inside a window) takes the next one that has one.
  std::vector<int> remap(newPos_.size(), static_cast<int>(code_.size()));
  // Runs backwards so that the following entry is already filled: with new places 0, none, 1, the
  // middle position gets 1.
  for (int p = oldSize - 1; p >= 0; --p) {
    const int here = newPos_[static_cast<std::size_t>(p)];
    remap[static_cast<std::size_t>(p)] = here >= 0 ? here : remap[static_cast<std::size_t>(p) + 1];
  }
  auto mapPos = [&](std::int64_t p) -> std::int64_t {
    if (p < 0) return p;
    if (p >= oldSize) return static_cast<std::int64_t>(code_.size()) + (p - oldSize);
    return remap[static_cast<std::size_t>(p)];
  };
  // A range wholly within a window describes variables of the replaced body and goes away with it.
  // A range that reaches outside is kept and moved.
  auto insideWindow = [&](std::int64_t start, std::int64_t end) {
    return std::any_of(matches.begin(), matches.end(),
                       [&](const InlineMatch& m) { return m.startPC <= start && end <= m.exitPC; });
  };
  out.locVars.clear();
  for (const bytecode::LocVar& v : old_.locVars) {
    if (insideWindow(v.startPC, v.endPC)) continue;
    bytecode::LocVar copy = v;
    copy.startPC = mapPos(v.startPC);
    copy.endPC = mapPos(v.endPC);
    out.locVars.push_back(std::move(copy));
  }
  out.localTypes.clear();
  // A local-type record keeps the length of its range where a debug local
  // keeps the end.
  for (const bytecode::LocalTypeInfo& t : old_.localTypes) {
    const std::int64_t end = t.startPC + t.endPC;
    if (insideWindow(t.startPC, end)) continue;
    bytecode::LocalTypeInfo copy = t;
    copy.startPC = mapPos(t.startPC);
    // The length is taken again from the moved ends: start 10 and length 6 end at 16, and if these
    // map to 8 and 11 the new length is 3.
    copy.endPC = mapPos(end) - copy.startPC;
    out.localTypes.push_back(std::move(copy));
  }

  out.code = std::move(code_);
  // Otherwise the old line info, copied with the prototype at the start, stays as it was.
  if (fullLines_) out.lineInfo = std::move(lines_);
  out.stackSize = stackSize_;
  return true;
}

}  // namespace

bool rewriteProto(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int index,
                  const std::vector<InlineMatch>& matches, const DeinlineCapAdds* captures,
                  const DeinlinePairTable& pairs, bool roblox, bytecode::Proto& out) {
  if (index < 0 || static_cast<std::size_t>(index) >= bytecode.protos.size() ||
      static_cast<std::size_t>(index) >= infos.size()) {
    out = bytecode::Proto{};
    return false;
  }
  // Built aside because run changes its output before it knows whether it can finish. A failure
  // empties out, so a caller that still needs the old prototype must not pass that one as out.
  bytecode::Proto built;
  if (!Rewriter(bytecode, infos, index, captures, pairs, roblox).run(matches, built)) {
    out = bytecode::Proto{};
    return false;
  }
  out = std::move(built);
  return true;
}

}  // namespace mordwyn::decompiler::deinline
