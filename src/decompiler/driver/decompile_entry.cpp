#include "decompiler/driver/decompile_entry.h"

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/deinline/optimize_level.h"
#include "decompiler/driver/emit_function.h"
#include "decompiler/driver/result_cache.h"
#include "decompiler/driver/script_passes.h"
#include "decompiler/driver/source_header.h"
#include "decompiler/function/emitter.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/passes/exact_output.h"

namespace mordwyn::decompiler {
namespace {

decompileResultCache& processCache() {
  // The library's one piece of shared mutable state; it guards itself.
  static decompileResultCache cache;
  return cache;
}

// The main function must decode in the requested encoding. When it does not
// but decodes cleanly in the other one, ending in RETURN, the request most
// likely named the wrong encoding, and the error says so.
Status checkMainDecodes(const Bytecode& bytecode, const DecodedProgram& program, bool roblox) {
  const Proto& main = bytecode.Protos.at(static_cast<std::size_t>(bytecode.Main));
  const Result<DecodedInstructions>& first = *program.find(bytecode.Main);
  if (first.ok()) return Status::success();
  auto other = decodeInstructions(!roblox, main);
  if (other.ok() && !other->order.empty() && other->insts.at(other->order.back()).is(op::RETURN))
    return Error::decompile(roblox ? "Opcode encoding mismatch; this bytecode decodes as standard. Use "
                                     "--opcode-encoding standard"
                                   : "Opcode encoding mismatch; this bytecode decodes as roblox. Use "
                                     "--opcode-encoding roblox");
  return first.error();
}

}  // namespace

Result<std::string> DecompileWithOptions(const DecompileRequest& request) {
  return decompileThroughCache(processCache(), decompileUncachedWithMode, request);
}

void ClearCache() { processCache().clear(); }

namespace {

ScriptPassInput scriptPassInput(const Emitter& e) {
  return {e.prefix(), e.request().scriptName, e.hasAnyLineInfo(), e.request().detector()};
}

Result<std::string> decompileUncached(const DecompileRequest& request, dispatchProbe* probe) {
  MORDWYN_ASSIGN_OR_RETURN(Bytecode bytecode, ParseBytecode(request.bytecode));
  // Every stage below reads this one decoding of every prototype.
  DecodedProgram program(bytecode, request.roblox());
  MORDWYN_TRY(checkMainDecodes(bytecode, program, request.roblox()));
  const OptimizeLevel level = detectOptimizeLevelForDecompileWithDecoded(bytecode, request, program);

  Emitter e = NewEmitter(bytecode, request);
  e.useDecoding(std::move(program));
  e.settleOptimizeLevel(level.value == 0);

  if (probe != nullptr && probe->forceDispatch) e.forceDispatch();

  if (!request.parallel) precomputeFacts(e);

  Result<Lines> emitted = EmitFunction(e, bytecode.Main, true);
  if (probe != nullptr) {
    probe->dispatched = e.dispatchedFunctions();
    probe->reasons = e.dispatchReasons();
  }
  MORDWYN_ASSIGN_OR_RETURN(Lines lines, std::move(emitted));
  if (request.exact) return formatExactOutput(bytecode, e.decoded(), level.value, lines);
  lines = runScriptPasses(std::move(lines), scriptPassInput(e));
  return assembleSource(bytecode, level, lines);
}

}  // namespace

Result<std::string> decompileUncachedWithMode(const DecompileRequest& request) {
  return decompileUncached(request, nullptr);
}

Result<std::string> decompileProbingDispatch(const DecompileRequest& request, dispatchProbe& probe) {
  return decompileUncached(request, &probe);
}

}  // namespace mordwyn::decompiler
