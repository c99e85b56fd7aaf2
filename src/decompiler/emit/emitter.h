// The per-request emission state: the parsed bytecode, the request's options,
// the generated-name prefix and the caches the per-function work fills on
// demand, with the operations that turn constants and operands into Luau text.
//
// One Emitter belongs to one decompile request and is used by that request's
// thread. The constant-text operations, `childProto` and `captures` only read
// it, so fact workers may call them concurrently; every cache writer runs on
// the request's own thread.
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

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/decoded_program.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/emit/upvalue_binding.h"
#include "decompiler/flow/closure_capture_info.h"
#include "decompiler/flow/register_effects.h"
#include "decompiler/request/decompile_request.h"
#include "decompiler/types/inferred_type.h"

namespace mordwyn::decompiler {

// The flow facts of one prototype; defined with the facts computation.
struct facts;

// The emission driver's memo key: one function emitted at one register
// offset with one list of upvalue bindings.
struct emitterCacheKey {
  int index = 0;         // prototype index
  bool main = false;
  int base = 0;          // register-name offset
  std::vector<upvalueBinding> bindings;

  bool operator==(const emitterCacheKey& o) const {
    return index == o.index && main == o.main && base == o.base && sameBindings(bindings, o.bindings);
  }
};

struct emitterCacheKeyHash {
  std::size_t operator()(const emitterCacheKey& k) const noexcept;
};

struct Emitter {
  Emitter() = default;
  // One emitter per request: its caches and guards must never be duplicated.
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;
  Emitter(Emitter&&) = default;
  Emitter& operator=(Emitter&&) = default;

  // The request's parsed bytecode; the request owns it and outlives the emitter.
  const Bytecode* bytecode = nullptr;
  // The request's options (encoding, cleaned script name, type system, exact mode).
  DecompileRequest request;
  // Prototypes being emitted right now (the driver's recursion guard).
  std::unordered_set<int> active;
  // Prototype index -> its flow facts.
  std::unordered_map<int, std::shared_ptr<const facts>> factCache;
  // The request's decoding of the bytecode, as level detection left it; empty
  // by default (every prototype is then decoded where its facts are computed).
  DecodedProgram decoded;
  // The optimisation level has been settled for this request, and whether it is 0.
  bool hasDefiniteO0 = false;
  bool isDefiniteO0 = false;
  // Prototype index -> the upvalue indexes it or its closures assign.
  std::unordered_map<int, std::unordered_set<int>> writtenCache;
  // Prototype index -> the global names it and its closures use.
  std::unordered_map<int, std::set<std::string>> globalsCache;
  // Prototype index -> the return type inferred for its function header,
  // once per prototype: every later attempt and emission reuses it.
  std::unordered_map<int, InferredType> returnTypes;
  // Instructions walked so far by this request's emission, and the most it
  // may walk (a multiple of the bytecode's size; see NewEmitter).
  long long workDone = 0;
  long long workBudget = 0;
  static constexpr long long kWorkPerCodeWord = 256;
  static constexpr long long kWorkAllowance = 1 << 16;
  // Tests only: every function takes the dispatch form, not just those
  // that cannot be structured.
  bool forceDispatch = false;
  // How many functions this request emitted in the dispatch form.
  int dispatchedFunctions = 0;
  // Why each of them could not be structured (the structuring error), in order.
  std::vector<std::string> dispatchReasons;
  // The emission driver's memo of emitted lines.
  std::unordered_map<emitterCacheKey, std::vector<std::string>, emitterCacheKeyHash> cache;
  // The generated-name prefix: "r" with as many "_" in front as it takes for
  // no string constant of the script to look like a generated name.
  std::string prefix;

  bool hasAnyLineInfo() const;
  bool hasAnyDebugName() const;

  // The bytecode; an emitter not made by NewEmitter has none, which is a bug.
  const Bytecode& code() const {
    if (bytecode == nullptr) throw InternalFault("emitter used without bytecode");
    return *bytecode;
  }
  const Proto& proto(int index) const { return code().Protos.at(static_cast<std::size_t>(index)); }

  // Register effects and jump targets of one instruction of `p`.
  Result<registerEffects> usage(const closureCaptureMap& captureInfo, const Proto& p, const Instruction& ins) const {
    return decompiler::usage(captureInfo, p.StackSize, ins);
  }
  int jumpTarget(const Proto& p, const Instruction& ins) const {
    return decompiler::jumpTarget(p.Code, request.roblox(), ins);
  }

  // The prototype a NEWCLOSURE or DUPCLOSURE instruction of `p` creates.
  Result<int> childProto(const Instruction& ins, const Proto& p) const;
  // The closure's child with the CAPTURE instructions that follow it.
  Result<closureCaptureInfo> captures(const InstructionMap& insts, const Proto& p, const Instruction& ins) const;

  // Constant text. Every index comes from bytecode and is checked here.
  Result<const Constant*> constant(std::int64_t index, const Proto& p) const;
  Result<std::string_view> stringConstant(std::int64_t index, const Proto& p) const;
  Result<std::string> globalName(std::int64_t index, const Proto& p) const;
  Result<std::string> methodName(const Proto& p, const Instruction& ins) const;
  Result<std::string> literal(std::int64_t index, const Proto& p) const;
  Result<std::string> loadExpression(const Proto& p, const Instruction& ins) const;
  Result<std::string> fieldSuffix(const Proto& p, const Instruction& ins) const;
};

// A new emitter over `bytecode` (which must outlive it) for `request`, with
// empty caches and its generated-name prefix. Never fails.
Emitter NewEmitter(const Bytecode& bytecode, DecompileRequest request);
// The same with the host's default options in `encoding` (tests, benchmarks).
Emitter NewEmitter(const Bytecode& bytecode, OpcodeEncoding encoding);

// The generated-name prefix of a bytecode (see Emitter::prefix).
std::string generatedNamePrefix(const Bytecode& bytecode);

}  // namespace mordwyn::decompiler
