// The state of one emission attempt of one prototype: its mode, the names of
// its registers, parameters and upvalues, its boxed registers, hoisted local
// functions, open scopes and the bookkeeping that the walker, translation
// and the statement block share while the function is emitted.
//
// The driver makes a new Function for every attempt and drops the old one.
// The prototype, the emitter and the flow facts are held by reference: they
// outlive every attempt and are never written here. What an attempt derives
// for later attempts (the inferred return type) lives in the emitter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/emit/do_block_memo.h"
#include "decompiler/emit/emitter.h"
#include "decompiler/emit/upvalue_binding.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/pc_set.h"
#include "decompiler/flow/reach_summary.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/passes/local_declarations.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/structure/structure_context.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

// One open scope while a body is walked: its positions (when recorded), its
// first position and the registers declared local in it (normal mode only).
struct scopeEntry {
  std::optional<pcSet> pcs;
  int start = 0;
  std::optional<regMask> regs;
  // Numbers each opened scope once per function (its walks are memoised by it).
  std::uint64_t serial = 0;
};

inline constexpr int localBudget = 200;


class Function final : public structureContext {
 public:
  Function(Emitter& emitter, int index, const Proto& proto, std::shared_ptr<const decompiler::facts> facts);

  Emitter& emitter;
  int index = 0;
  const Proto& proto_;
  std::shared_ptr<const decompiler::facts> facts;
  bool main = false;
  int base_ = 0;
  std::vector<upvalueBinding> bindings;
  emissionMode mode = emissionMode::normal;
  bool dispatch_ = false;
  regMask boxed;
  std::string prefix_;
  // Bare helper words in use ("list", "multi", "args").
  std::vector<std::string> helpers;
  std::unordered_map<std::string, Lines> hoisted;
  std::vector<std::string> hoistedOrder;
  std::vector<scopeEntry> scopes;
  std::uint64_t scopesOpened = 0;
  std::unordered_set<coveredKey, coveredKeyHash> covered;
  std::vector<closureDebugHint> closureHints;
  std::unordered_map<int, std::string> regNames;
  regMask paramHasDebug;
  std::unordered_map<int, std::string> hoistedNames;
  // The registers written at or anywhere after each position, made when a do
  // block is first looked for.
  std::optional<reachSummary> doAfterWrites;
  doBlockMemo doBlocks;
  TextSet usedNames;
  TextSet forbidden;
  LoadNilLines firstLoadNilLine;
  std::unordered_map<coveredKey, int, coveredKeyHash> valCaptureDefCap_;
  regMask assignedRegs;
  int deadRegSeq_ = 0;
  int snapshots = 0;
  sharedElse sharedState;
  // How many region walks of this function are open, one inside the other.
  int regionDepth = 0;
  // lexical's answers: per scope and register, the positions from which a
  // write of the register (or a by-reference capture of it) is reachable
  // inside the scope. Walking forward from every closure instead costs the
  // rest of the function per closure. Each register has one innermost scope
  // at a time, so the kept answers cover every register; the least recently
  // used goes first.
  struct lexicalReach {
    std::uint64_t key = 0;
    std::uint64_t used = 0;
    pcSet reaches;
  };
  std::vector<lexicalReach> lexicalMemo;
  std::unordered_map<std::uint64_t, std::size_t> lexicalSlots;
  std::uint64_t lexicalClock = 0;
  // Predecessors of every position, the end of the code included, for those walks.
  std::vector<std::uint32_t> lexicalPredStart;
  std::vector<int> lexicalPreds;
  std::vector<int> reachStack;
  // The records that can name each register of the frame (a usable name,
  // not "_"), in record order.
  std::vector<std::vector<const LocVar*>> namingRecords;

  bool normal() const { return mode == emissionMode::normal; }
  const decompiler::facts& fx() const { return *facts; }

  // Naming. name, readText and upvalue fail with the DecompileErrors
  // "Invalid register %d (stack size %d)" and "Invalid upvalue index %d".
  Result<std::string> name(int r) const;
  std::string parameter(int j) const;
  Result<upvalueBinding> upvalue(int i) const;
  std::string allocDebugName(std::string_view name) override;

  // Registers to box on the next attempt: by-reference captures that a
  // CLOSEUPVALS ends and that no open scope covered. Empty outside normal mode.
  regMask uncovered() const;
  // May a by-value capture of r by the closure at p stay a plain reference to
  // the parent's local? Walks from q; see the definition for the rules.
  bool lexical(int r, int p, int q);
  bool exposed(int r, int pc) const;

  // The function's complete text from its statement lines. The driver's
  // structured emission is the region walk over the whole code followed by
  // finish with no prologue; the dispatch form passes its setup lines.
  Result<Lines> finish(Lines body, const Lines& prologue);

  // FunctionContext.
  const Proto& proto() const override { return proto_; }
  const decompiler::facts& flowFacts() const override { return *facts; }
  const Proto* protoAt(long long index) const override;
  bool isMain() const override { return main; }
  bool normalMode() const override { return normal(); }
  bool dispatch() const override { return dispatch_; }
  bool exactMode() const override { return emitter.request.exact; }
  const std::string& prefix() const override { return prefix_; }
  int base() const override { return base_; }
  bool isBoxed(int reg) const override { return boxed.has(reg); }
  Result<int> checkRegister(int r) const override;
  Result<std::string> readText(int r) const override;
  std::string helper(std::string_view word) override;
  std::string locVarNameAt(int r, int pc) const override;
  std::string locVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const override;
  bool isGeneratedReg(std::string_view name) const override { return isGeneratedRegName(name, prefix_); }
  bool hasLineInfo() const override;
  int lineAt(int pc) const override;
  int target(const Instruction& ins) const override { return emitter.jumpTarget(proto_, ins); }
  int snapshotRoom() const override;
  void addSnapshot() override { ++snapshots; }
  bool isAssigned(int reg) const override { return assignedRegs.has(reg); }
  void markAssigned(int reg) override { assignedRegs.add(reg); }
  void addClosureHint(closureDebugHint hint) override { closureHints.push_back(std::move(hint)); }
  std::optional<int> valCaptureDefCap(int defPC, int reg) const override;
  int deadRegSeq() const override { return deadRegSeq_; }
  void advanceDeadRegSeq() override { ++deadRegSeq_; }
  bool nameTaken(std::string_view name) const override;
  void recordUsedName(std::string name) override { usedNames.insert(std::move(name)); }
  Result<std::string> constantLiteral(long long index) const override { return emitter.literal(index, proto_); }
  Result<std::string> methodName(const Instruction& ins) const override { return emitter.methodName(proto_, ins); }
  std::string parameterName(int j) const override { return parameter(j); }
  Result<Lines> walkSingle(int start, int stop) override;

  // structureContext.
  Result<regionResult> walkBody(int start, int end, loopInfo* loop, int join) override;
  Result<int> translateInto(block& b, const Instruction& ins) override;
  Result<regionResult> walkScopedBody(int start, int end, loopInfo* loop, int join, const regMask& extra,
                                      const std::unordered_set<std::string>& excluded, const Lines& prologue) override;
  Result<regionResult> walkRegion(int start, int end, loopInfo* loop, int join, const Instruction* untilTest) override;
  Result<std::string> registerName(int r) const override { return name(r); }
  const std::string* debugName(int r) const override {
    auto it = regNames.find(r);
    return it == regNames.end() ? nullptr : &it->second;
  }
  void setDebugName(int r, std::string name) override { regNames[r] = std::move(name); }
  void clearDebugName(int r) override { regNames.erase(r); }
  std::size_t closureHintCount() const override { return closureHints.size(); }
  void cutClosureHints(std::size_t n) override {
    if (n < closureHints.size()) closureHints.resize(n);
  }
  int snapshotCount() const override { return snapshots; }
  void setSnapshotCount(int n) override { snapshots = n; }
  sharedElse& shared() override { return sharedState; }
  std::unique_ptr<attemptMark> markAttempt() const override;
  void rollBack(const attemptMark& mark) override;

  // Creation steps, run by newFunction.
  void initDebugNames();
  void initValCaptureDefs();
};

// The record of one emission attempt of prototype `index` (valid; the driver
// checks it). Fails with the error of the prototype's flow facts.
Result<std::unique_ptr<Function>> newFunction(Emitter& emitter, int index, bool main, int base,
                                              std::vector<upvalueBinding> bindings, emissionMode mode,
                                              const regMask& boxed);

}  // namespace mordwyn::decompiler
