// Decompiling a script up to the main function's lines before the
// whole-script passes, and the passes applied one stage at a time, so that
// benchmarks can time the passes apart from emission and count what each
// stage leaves.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/deinline/optimize_level.h"
#include "decompiler/driver/emit_function.h"
#include "decompiler/driver/script_passes.h"
#include "decompiler/function/emitter.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/naming/script_renaming.h"
#include "decompiler/naming/semantic_names.h"
#include "decompiler/naming/smart_locals.h"
#include "decompiler/naming/typed_reg_naming.h"
#include "decompiler/passes/blank_lines.h"
#include "decompiler/passes/temp_elimination.h"
#include "decompiler/request/decompile_request.h"

namespace mordwyn::decompiler::bench {

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The request the benchmarks decompile with: standard opcodes, normal mode,
// the "roblox" type system.
inline request::DecompileRequest benchRequest(std::span<const std::uint8_t> data, bool parallel = false) {
  request::DecompileRequest request = request::makeDecompileRequest(data, {.typeSystem = "roblox", .parallel = parallel}).value();
  return request;
}

// The main function's lines as the decompile entry has them before the
// whole-script passes (normal mode, the "roblox" type system).
struct RawScript {
  std::unique_ptr<bytecode::Bytecode> bytecode;
  std::string prefix;
  bool lineInfo = false;
  types::TypeDetectorRef detector;
  text::Lines lines;
};

inline std::optional<RawScript> emitRaw(std::span<const std::uint8_t> data) {
  auto parsed = bytecode::parseBytecode(data);
  if (!parsed.ok()) return std::nullopt;
  RawScript out;
  out.bytecode = std::make_unique<bytecode::Bytecode>(std::move(*parsed));
  const request::DecompileRequest request = benchRequest(data);
  bytecode::DecodedProgram program(*out.bytecode, request.roblox());
  const deinline::OptimizeLevel level = deinline::detectLevelAndDeinline(*out.bytecode, request, program);
  function::Emitter e = function::newEmitter(*out.bytecode, request);
  e.useDecoding(std::move(program));
  e.settleOptimizeLevel(level.value == 0);
  function::precomputeFacts(e);
  auto lines = driver::emitFunction(e, out.bytecode->main, true);
  if (!lines.ok()) return std::nullopt;
  out.prefix = e.prefix();
  out.lineInfo = e.hasAnyLineInfo();
  out.detector = e.request().types.detector;
  out.lines = std::move(*lines);
  return out;
}

// The script renaming without semantic naming, with it, then temporary
// elimination, type annotation, typed register naming and the layout, in
// the driver's order.
struct PassStages {
  text::Lines renamed;         // collapse + renameLocals (no semantic naming)
  text::Lines eliminated;      // the same, then eliminateTempVars
  text::Lines semantic;        // collapse + renameLocals + refineSemanticNames
  text::Lines semanticElim;    // the same, then eliminateTempVars
  text::Lines final;           // the driver's whole chain
};

inline driver::ScriptPassInput passInput(const RawScript& s) {
  return driver::ScriptPassInput{s.prefix, "", s.lineInfo, s.detector.get()};
}

inline text::Lines driverPasses(const RawScript& s) { return driver::runScriptPasses(s.lines, passInput(s)); }

inline PassStages runStages(const RawScript& s) {
  PassStages out;
  out.renamed = naming::renameSemanticLocalsForScript(s.lines, s.prefix, "");
  out.eliminated = passes::eliminateTempVars(out.renamed, s.prefix, s.lineInfo);
  out.semantic = naming::renameSemanticLocalsForScript(s.lines, s.prefix, "", naming::refineSemanticNames);
  out.semanticElim = passes::eliminateTempVars(out.semantic, s.prefix, s.lineInfo);
  out.final = driverPasses(s);
  return out;
}

}  // namespace mordwyn::decompiler::bench
