// The state of one emission attempt of one prototype: its frame (mode,
// boxed registers, prefix, base), the names of its registers, parameters and
// upvalues, its open scopes and the bookkeeping that the walker, translation
// and the statement block share while the function is emitted.
//
// The driver makes a new Function for every attempt and drops the old one.
// The prototype, the emitter and the flow facts are held by reference: they
// outlive every attempt and are never written here. What an attempt derives
// for later attempts (the inferred return type) lives in the emitter.
//
// Structuring, translation and the statement block reach the function
// through its bases: the frame and ledger of FunctionContext, the names
// service, and the region walker's entry points of StructureContext, which
// this record hands on to the driver installed on its emitter
// (function_driver.h): the function core names no layer above it.
// Everything here belongs to one emission on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/expr/recursion_guard.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/pc_set.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/function/do_block_memo.h"
#include "decompiler/function/emitter.h"
#include "decompiler/function/function_names.h"
#include "decompiler/function/upvalue_binding.h"
#include "decompiler/structure/structure_context.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::function {

// One open scope while a body is walked: its positions (when recorded), its
// first position and the registers declared local in it (normal mode only).
struct ScopeEntry {
  std::optional<flow::PcSet> pcs;
  int start = 0;
  std::optional<flow::RegMask> regs;
  // Numbers each opened scope once per function (its walks are memoised by it).
  std::uint64_t serial = 0;
};

// The most region walks open one inside the other: the walk of the whole
// code and 39 levels of bodies and do blocks within it.
inline constexpr int kMaxRegionNesting = 40;

class Function final : public structure::StructureContext {
 public:
  // The record of one emission attempt of prototype `index` (valid; the
  // driver checks it) with the prototype's flow facts `f`: named, and its
  // by-value captures found. In mode dispatch every register is boxed,
  // whatever `boxed` says.
  Function(Emitter& emitter, int index, std::shared_ptr<const flow::Facts> f, bool main, int base,
           std::vector<UpvalueBinding> bindings, expr::EmissionMode mode, const flow::RegMask& boxed);

  Emitter& emitter() const { return emitter_; }
  // The prototype's index in the bytecode's prototype list.
  int index() const { return index_; }

  // --- Names ---------------------------------------------------------------
  // name and readText fail with the DecompileError "Invalid register %d
  // (stack size %d)", upvalue with "Invalid upvalue index %d".
  Result<std::string> name(int r) const { return names_.registerName(r); }
  std::string parameter(int j) const { return names_.parameterName(j); }
  Result<const UpvalueBinding*> upvalue(int i) const;
  // The binding's read text (UpvalueBinding::readText), made once per
  // upvalue: it is asked for every read.
  Result<expr::SharedText> upvalueText(int i) const;
  const FunctionNames& debugNames() const { return names_; }
  // The name of the local function hoisted for DUPCLOSURE constant d, when
  // one was.
  const std::string* hoistedName(int d) const;
  void nameHoisted(int d, std::string name) { hoistedNames_[d] = std::move(name); }

  // --- Scopes --------------------------------------------------------------
  // The scopes open around the position being walked, innermost last.
  std::span<const ScopeEntry> scopes() const { return scopes_; }
  // Opens a scope for the life of the guard.
  class ScopeGuard {
   public:
    ScopeGuard(Function& fn, ScopeEntry entry);
    ~ScopeGuard() { fn_.scopes_.resize(depth_); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

   private:
    Function& fn_;
    std::size_t depth_;
  };
  // One more region walk open for the life of the guard; tooDeep() past
  // kMaxRegionNesting.
  expr::RecursionGuard nestRegion() { return expr::RecursionGuard(regionDepth_, kMaxRegionNesting); }
  // What the search for do blocks keeps between the walker's questions.
  DoBlockMemo& doBlocks() { return doBlocks_; }

  // --- Closures ------------------------------------------------------------
  // Registers to box on the next attempt: by-reference captures that a
  // CLOSEUPVALS ends and that no open scope covered. Empty outside normal mode.
  flow::RegMask uncovered() const;
  // May a by-value capture of r by the closure at p stay a plain reference to
  // the parent's local? Walks from q; see the definition for the rules.
  bool lexical(int r, int p, int q);
  bool exposed(int r, int pc) const;
  // In mode table: does register r's slot keep, from position q on, what it
  // holds there? No reachable position may write r (a write, an open result
  // list over it, a loop's variables), and for a box (`box`) no CLOSEUPVALS
  // may give it a fresh one.
  bool stableSlot(int r, int q, bool box);
  // Exact mode, mode table: a CLOSEUPVALS right before a RETURN gives no
  // fresh boxes. The function ends there, so only closures could tell, and
  // those that read a box through its slot (stableSlot) must keep seeing
  // the one the others hold.
  bool closesBeforeReturn(const bytecode::Instruction& ins) const;

  // --- Bare local declarations ---------------------------------------------
  // For each register name, the source line of the first LOADNIL that
  // wrote it; the first line recorded for a name stays.
  void recordFirstLoadNil(std::string name, int line) { firstLoadNilLine_.emplace(std::move(name), line); }
  const text::LoadNilLines& firstLoadNilLines() const { return firstLoadNilLine_; }

  // StructureContext: each goes to the emitter's driver (InternalFault
  // when it has none).
  Result<structure::RegionResult> walkBody(int start, int end, structure::LoopInfo* loop, int join, const structure::BodyScope& scope) override;
  Result<structure::RegionResult> walkRegion(int start, int end, structure::LoopInfo* loop, int join, const bytecode::Instruction* untilTest) override;
  Result<int> translate(expr::Block& b, const bytecode::Instruction& ins) override;
  Result<text::Lines> walkInstruction(int start, int stop) override;
  Result<std::string> constantLiteral(long long index) const override { return emitter_.literal(index, proto()); }
  Result<std::string> methodName(const bytecode::Instruction& ins) const override {
    return emitter_.methodName(proto(), ins);
  }

 private:
  void initValCaptureDefs();
  // Whether a position for which killerAt holds, or (with captureKills) a
  // by-reference capture of r, is reachable from q (inside the scope when
  // one is given); the answer is kept per key.
  // The positions to try are every one in the scope, or only `candidates`
  // (ascending) when given.
  template <class Killer>
  bool writeReachable(std::uint64_t key, const ScopeEntry* scope, int q, Killer&& killerAt, int r, bool captureKills,
                      const std::span<const int>* candidates = nullptr);
  // The positions that write register r (0 .. 255), ascending; built on first use.
  std::span<const int> writersOf(int r);
  // A scope serial that no opened scope reaches (serials count up from 0).
  static constexpr std::uint64_t kUnscoped = std::uint64_t{1} << 55;

  Emitter& emitter_;
  int index_ = 0;
  std::shared_ptr<const flow::Facts> facts_;
  std::vector<UpvalueBinding> bindings_;
  mutable std::vector<expr::SharedText> upvalueTexts_;  // by upvalue index, empty until read
  FunctionNames names_;
  std::unordered_map<int, std::string> hoistedNames_;
  std::vector<ScopeEntry> scopes_;
  std::uint64_t scopesOpened_ = 0;
  int regionDepth_ = 0;
  DoBlockMemo doBlocks_;
  text::LoadNilLines firstLoadNilLine_;
  // lexical's answers: per scope and register, the positions from which a
  // write of the register (or a by-reference capture of it) is reachable
  // inside the scope. Walking forward from every closure instead costs the
  // rest of the function per closure. Each register has one innermost scope
  // at a time, so the kept answers cover every register; the least recently
  // used goes first.
  struct LexicalReach {
    std::uint64_t key = 0;
    std::uint64_t used = 0;
    flow::PcSet reaches;
  };
  std::vector<LexicalReach> lexicalMemo_;
  std::unordered_map<std::uint64_t, std::size_t> lexicalSlots_;
  std::uint64_t lexicalClock_ = 0;
  // Predecessors of every position, the end of the code included, for those walks.
  std::vector<std::uint32_t> lexicalPredStart_;
  std::vector<int> lexicalPreds_;
  std::vector<int> reachStack_;
  // Per register r, the positions that write it: writerPcs_[writerStart_[r] .. writerStart_[r + 1]).
  std::vector<std::uint32_t> writerStart_;
  std::vector<int> writerPcs_;
};

// The record of one emission attempt of prototype `index` (valid; the driver
// checks it). Fails with the error of the prototype's flow facts.
Result<std::unique_ptr<Function>> newFunction(Emitter& emitter, int index, bool main, int base,
                                              std::vector<UpvalueBinding> bindings, expr::EmissionMode mode,
                                              const flow::RegMask& boxed);

}  // namespace mordwyn::decompiler::function
