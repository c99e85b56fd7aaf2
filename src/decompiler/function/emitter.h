// The per-request emission state: the parsed bytecode, the request's options,
// the generated-name prefix and the caches the per-function work fills on
// demand, with the operations that turn constants and operands into Luau text.
//
// One Emitter belongs to one decompile request and is used by that request's
// thread. The constant-text operations, `childProto` and `captures` only read
// it, so fact workers may call them concurrently; every cache writer runs on
// the request's own thread. Its data is private: the fact caches are filled
// by the operations of emitter_facts.h, everything else by the operations
// below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error.h"
#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/decoded_program.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/flow/closure_capture_info.h"
#include "decompiler/flow/register_effects.h"
#include "decompiler/function/upvalue_binding.h"
#include "decompiler/request/decompile_request.h"
#include "decompiler/types/inferred_type.h"

// The flow facts of one prototype; defined with the facts computation.
namespace mordwyn::decompiler::flow {
struct Facts;
struct FactSource;
struct PrecomputeOptions;
struct PrecomputeReport;
struct ProtoSummary;
}  // namespace mordwyn::decompiler::flow

namespace mordwyn::decompiler::expr {
class FoldingIndex;
}

namespace mordwyn::decompiler::function {

class FunctionDriver;

// The emission driver's memo key: one function emitted at one register
// offset with one list of upvalue bindings.
struct EmitterCacheKey {
  int index = 0;         // prototype index
  bool main = false;
  int base = 0;          // register-name offset
  std::vector<UpvalueBinding> bindings;

  bool operator==(const EmitterCacheKey& o) const {
    return index == o.index && main == o.main && base == o.base && sameBindings(bindings, o.bindings);
  }
};

struct EmitterCacheKeyHash {
  std::size_t operator()(const EmitterCacheKey& k) const noexcept;
};

class Emitter {
 public:
  Emitter();
  // One emitter per request: its caches and guards must never be duplicated.
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;
  Emitter(Emitter&&) noexcept;
  Emitter& operator=(Emitter&&) noexcept;
  ~Emitter();

  // --- The request ------------------------------------------------------------
  // The request's parsed bytecode; an emitter not made by newEmitter has
  // none, which is a bug (InternalFault).
  const bytecode::Bytecode& code() const {
    if (bytecode_ == nullptr) throw InternalFault("emitter used without bytecode");
    return *bytecode_;
  }
  const bytecode::Proto& proto(int index) const { return code().protos.at(static_cast<std::size_t>(index)); }
  // The request's options (encoding, cleaned script name, type system, exact mode).
  const request::DecompileRequest& request() const { return request_; }
  // The generated-name prefix: "r" with as many "_" in front as it takes for
  // no string constant of the script to look like a generated name.
  const std::string& prefix() const { return prefix_; }
  // The request's decoding of the bytecode, as level detection left it;
  // empty unless the entry handed one over (every prototype is then decoded
  // where its facts are computed).
  const bytecode::DecodedProgram& decoded() const { return decoded_; }
  bool hasAnyLineInfo() const;
  bool hasAnyDebugName() const;

  // --- Set up before emitting ----------------------------------------------------
  void useDecoding(bytecode::DecodedProgram decoded) { decoded_ = std::move(decoded); }
  // The optimisation level is settled for this request: whether it is 0.
  void settleOptimizeLevel(bool isO0) { definiteO0_ = isO0; }
  // Whether the level is known to be 0; settled from the bytecode on first
  // need when the entry did not settle it.
  bool isDefiniteO0();
  // Tests only: every function takes the dispatch form, not just those that
  // cannot be structured.
  void forceDispatch() { forceDispatch_ = true; }
  bool forcesDispatch() const { return forceDispatch_; }
  // The most instructions this request's emission may walk (newEmitter
  // allows a multiple of the bytecode's size).
  void limitWork(long long instructions) { workBudget_ = instructions; }

  // --- The emission driver's guards, memo and record ---------------------------------
  // The driver above the function core (function_driver.h): installed by the
  // driver before it emits, read by every walk and closure of this request,
  // and owned by the emitter (it keeps what the driver holds for the
  // request). driver() without one is a bug (InternalFault).
  void useDriver(std::unique_ptr<FunctionDriver> d);
  bool hasDriver() const { return driver_ != nullptr; }
  FunctionDriver& driver() const;
  // Holds a prototype in the set of functions being emitted for its life.
  class EmittingScope {
   public:
    EmittingScope(Emitter& e, int index) : e_(e), index_(index) { e_.active_.insert(index_); }
    ~EmittingScope() {
      e_.active_.erase(index_);
      e_.folding_.erase(index_);
    }
    EmittingScope(const EmittingScope&) = delete;
    EmittingScope& operator=(const EmittingScope&) = delete;

   private:
    Emitter& e_;
    int index_;
  };
  bool isEmitting(int index) const { return active_.contains(index); }
  // Where the attempts at emitting prototype `index` share its folding index
  // (built from its facts, which every attempt shares); dropped when the
  // prototype's emission ends.
  std::shared_ptr<std::shared_ptr<const expr::FoldingIndex>> foldingSlot(int index) {
    auto& slot = folding_[index];
    if (!slot) slot = std::make_shared<std::shared_ptr<const expr::FoldingIndex>>();
    return slot;
  }
  std::size_t emittingCount() const { return active_.size(); }
  // The memo of emitted lines; null when the key was never emitted.
  const std::vector<std::string>* memoized(const EmitterCacheKey& key) const;
  void memoize(EmitterCacheKey key, std::vector<std::string> lines) { cache_.emplace(std::move(key), std::move(lines)); }
  std::size_t memoSize() const { return cache_.size(); }
  // Counts one instruction a walk visits against the budget; past it the
  // DecompileError "Decompilation exceeds its work budget", so that retries
  // that multiply (boxing, children re-emitted with new bindings) stop
  // instead of running for minutes.
  Status spendWork();
  // A function of this request took the dispatch form; `reason` is the
  // structuring error when it had one (not when the form was forced).
  void countDispatched() { ++dispatchedFunctions_; }
  void noteStructuringFailure(std::string reason) { dispatchReasons_.push_back(std::move(reason)); }
  int dispatchedFunctions() const { return dispatchedFunctions_; }
  const std::vector<std::string>& dispatchReasons() const { return dispatchReasons_; }
  // The return type inferred for prototype `index`'s function header, by
  // `infer` on first need: every later attempt and emission reuses it.
  template <class Infer>
  const types::InferredType& returnType(int index, Infer&& infer) {
    auto it = returnTypes_.find(index);
    if (it == returnTypes_.end()) it = returnTypes_.emplace(index, infer()).first;
    return it->second;
  }

  // --- Instruction operands --------------------------------------------------------
  // Register effects and jump targets of one instruction of `p`.
  Result<flow::RegisterEffects> usage(const flow::ClosureCaptureMap& captureInfo, const bytecode::Proto& p, const bytecode::Instruction& ins) const {
    return decompiler::flow::usage(captureInfo, p.stackSize, ins);
  }
  int jumpTarget(const bytecode::Proto& p, const bytecode::Instruction& ins) const {
    return decompiler::flow::jumpTarget(p.code, request_.roblox(), ins);
  }

  // The prototype a NEWCLOSURE or DUPCLOSURE instruction of `p` creates.
  Result<int> childProto(const bytecode::Instruction& ins, const bytecode::Proto& p) const;
  // The closure's child with the CAPTURE instructions that follow it.
  Result<flow::ClosureCaptureInfo> captures(const bytecode::InstructionMap& insts, const bytecode::Proto& p, const bytecode::Instruction& ins) const;

  // Constant text. Every index comes from bytecode and is checked here.
  Result<const bytecode::Constant*> constant(std::int64_t index, const bytecode::Proto& p) const;
  Result<std::string_view> stringConstant(std::int64_t index, const bytecode::Proto& p) const;
  Result<std::string> globalName(std::int64_t index, const bytecode::Proto& p) const;
  Result<std::string> methodName(const bytecode::Proto& p, const bytecode::Instruction& ins) const;
  Result<std::string> literal(std::int64_t index, const bytecode::Proto& p) const;
  Result<std::string> loadExpression(const bytecode::Proto& p, const bytecode::Instruction& ins) const;
  Result<std::string> fieldSuffix(const bytecode::Proto& p, const bytecode::Instruction& ins) const;

  // --- The caches of the flow facts (emitter_facts.h) --------------------------------
  friend flow::FactSource factSourceOf(const Emitter& e);
  friend Result<std::shared_ptr<const flow::Facts>> getFacts(Emitter& e, int index);
  friend flow::PrecomputeReport precomputeFacts(Emitter& e, const flow::PrecomputeOptions& options);
  friend std::optional<flow::ProtoSummary> protoSummary(Emitter& e, int index);
  friend Result<const std::unordered_set<int>*> cachedWrittenUpvalues(Emitter& e, int index);
  friend const std::set<std::string>& protoGlobals(Emitter& e, int index);

  friend Emitter newEmitter(const bytecode::Bytecode& bytecode, request::DecompileRequest request);

 private:
  const bytecode::Bytecode* bytecode_ = nullptr;
  request::DecompileRequest request_;
  std::unique_ptr<FunctionDriver> driver_;
  // Prototypes being emitted right now (the driver's recursion guard).
  std::unordered_set<int> active_;
  std::unordered_map<int, std::shared_ptr<std::shared_ptr<const expr::FoldingIndex>>> folding_;
  // Prototype index -> its flow facts.
  std::unordered_map<int, std::shared_ptr<const flow::Facts>> factCache_;
  bytecode::DecodedProgram decoded_;
  // Whether the optimisation level is 0, once settled.
  std::optional<bool> definiteO0_;
  // Prototype index -> the upvalue indexes it or its closures assign.
  std::unordered_map<int, std::unordered_set<int>> writtenCache_;
  // Prototype index -> the global names it and its closures use.
  std::unordered_map<int, std::set<std::string>> globalsCache_;
  // Prototype index -> the return type inferred for its function header.
  std::unordered_map<int, types::InferredType> returnTypes_;
  // Instructions walked so far by this request's emission, and the most it
  // may walk.
  long long workDone_ = 0;
  long long workBudget_ = 0;
  bool forceDispatch_ = false;
  // How many functions this request emitted in the dispatch form, and why
  // each that could not be structured could not (the structuring error).
  int dispatchedFunctions_ = 0;
  std::vector<std::string> dispatchReasons_;
  // The emission driver's memo of emitted lines.
  std::unordered_map<EmitterCacheKey, std::vector<std::string>, EmitterCacheKeyHash> cache_;
  std::string prefix_;
};

// A new emitter over `bytecode` (which must outlive it) for `request`, with
// empty caches and its generated-name prefix. Never fails.
Emitter newEmitter(const bytecode::Bytecode& bytecode, request::DecompileRequest request);
// The same with the host's default options in `encoding` (tests, benchmarks).
Emitter newEmitter(const bytecode::Bytecode& bytecode, request::OpcodeEncoding encoding);

// The generated-name prefix of a bytecode (see Emitter::prefix).
std::string generatedNamePrefix(const bytecode::Bytecode& bytecode);

}  // namespace mordwyn::decompiler::function
