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

namespace mordwyn::decompiler::driver {
namespace {

DecompileResultCache& processCache() {
  // The library's one piece of shared mutable state; it guards itself.
  static DecompileResultCache cache;
  return cache;
}

// The main function must decode in the requested encoding. When it does not
// but decodes cleanly in the other one, ending in RETURN, the request most
// likely named the wrong encoding, and the error says so.
Status checkMainDecodes(const bytecode::Bytecode& bytecode, const bytecode::DecodedProgram& program, bool roblox) {
  const bytecode::Proto& main = bytecode.protos.at(static_cast<std::size_t>(bytecode.main));
  const Result<bytecode::DecodedInstructions>& first = *program.find(bytecode.main);
  if (first.ok()) return Status::success();
  auto other = bytecode::decodeInstructions(!roblox, main);
  // The emptiness test must come before back(), which has no defined result on an empty order.
  if (other.ok() && !other->order.empty() && other->insts.at(other->order.back()).is(bytecode::op::RETURN))
    return Error::decompile(roblox ? "Opcode encoding mismatch; this bytecode decodes as standard. Use "
                                     "--opcode-encoding standard"
                                   : "Opcode encoding mismatch; this bytecode decodes as roblox. Use "
                                     "--opcode-encoding roblox");
  // When the other encoding does not fit either, the caller gets the error of the encoding it
  // asked for.
  return first.error();
}

}  // namespace

Result<std::string> decompileWithOptions(const request::DecompileRequest& request) {
  return decompileThroughCache(processCache(), decompileWithoutCache, request);
}

void clearCache() { processCache().clear(); }

namespace {

ScriptPassInput scriptPassInput(const function::Emitter& e) {
  return {e.prefix(), e.request().scriptName.text(), e.hasAnyLineInfo(), e.request().detector()};
}

Result<std::string> runDecompile(const request::DecompileRequest& request, DispatchProbe* probe) {
  MORDWYN_ASSIGN_OR_RETURN(bytecode::Bytecode bytecode, bytecode::parseBytecode(request.bytecode));
  // Every stage below reads this one decoding of every prototype.
  bytecode::DecodedProgram program(bytecode, request.roblox());
  MORDWYN_TRY(checkMainDecodes(bytecode, program, request.roblox()));
  const deinline::OptimizeLevel level = deinline::detectLevelAndDeinline(bytecode, request, program);

  function::Emitter e = function::newEmitter(bytecode, request);
  // The program is moved away here, so the main check and the level detection have to come
  // earlier; later code reads the decoding through e.decoded().
  e.useDecoding(std::move(program));
  e.settleOptimizeLevel(level.value == 0);

  // Must be set before emitFunction, because emitModes asks the emitter for this flag before it
  // tries any structured mode.
  if (probe != nullptr && probe->forceDispatch) e.forceDispatch();

  if (!request.parallel) function::precomputeFacts(e);

  Result<text::Lines> emitted = emitFunction(e, bytecode.main, true);
  // The probe is filled before the result is unwrapped, so a failed emission still reports its
  // counts and reasons.
  if (probe != nullptr) {
    probe->dispatched = e.dispatchedFunctions();
    probe->reasons = e.dispatchReasons();
  }
  MORDWYN_ASSIGN_OR_RETURN(text::Lines lines, std::move(emitted));
  if (request.exact) return passes::formatExactOutput(bytecode, e.decoded(), level.value, lines);
  lines = runScriptPasses(std::move(lines), scriptPassInput(e));
  return assembleSource(bytecode, level, lines);
}

}  // namespace

Result<std::string> decompileWithoutCache(const request::DecompileRequest& request) {
  return runDecompile(request, nullptr);
}

Result<std::string> decompileProbingDispatch(const request::DecompileRequest& request, DispatchProbe& probe) {
  return runDecompile(request, &probe);
}

}  // namespace mordwyn::decompiler::driver
