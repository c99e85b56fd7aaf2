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
inline DecompileRequest benchRequest(std::span<const std::uint8_t> data, bool parallel = false) {
  DecompileRequest request = MakeDecompileRequest(data, {.typeSystem = "roblox", .parallel = parallel}).value();
  return request;
}

// The main function's lines as the decompile entry has them before the
// whole-script passes (normal mode, the "roblox" type system).
struct RawScript {
  std::unique_ptr<Bytecode> bytecode;
  std::string prefix;
  bool lineInfo = false;
  TypeDetectorRef detector;
  Lines lines;
};

inline std::optional<RawScript> emitRaw(std::span<const std::uint8_t> data) {
  auto parsed = ParseBytecode(data);
  if (!parsed.ok()) return std::nullopt;
  RawScript out;
  out.bytecode = std::make_unique<Bytecode>(std::move(*parsed));
  const DecompileRequest request = benchRequest(data);
  DecodedProgram program(*out.bytecode, request.roblox());
  const OptimizeLevel level = detectOptimizeLevelForDecompileWithDecoded(*out.bytecode, request, program);
  Emitter e = NewEmitter(*out.bytecode, request);
  e.useDecoding(std::move(program));
  e.settleOptimizeLevel(level.value == 0);
  precomputeFacts(e);
  auto lines = EmitFunction(e, out.bytecode->Main, true);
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
  Lines renamed;         // collapse + renameLocals (no semantic naming)
  Lines eliminated;      // the same, then eliminateTempVars
  Lines semantic;        // collapse + renameLocals + refineSemanticNames
  Lines semanticElim;    // the same, then eliminateTempVars
  Lines final;           // the driver's whole chain
};

inline ScriptPassInput passInput(const RawScript& s) {
  return ScriptPassInput{s.prefix, "", s.lineInfo, s.detector.get()};
}

inline Lines driverPasses(const RawScript& s) { return runScriptPasses(s.lines, passInput(s)); }

inline PassStages runStages(const RawScript& s) {
  PassStages out;
  out.renamed = RenameSemanticLocalsForScript(s.lines, s.prefix, "");
  out.eliminated = eliminateTempVars(out.renamed, s.prefix, s.lineInfo);
  out.semantic = RenameSemanticLocalsForScript(s.lines, s.prefix, "", refineSemanticNames);
  out.semanticElim = eliminateTempVars(out.semantic, s.prefix, s.lineInfo);
  out.final = driverPasses(s);
  return out;
}

}  // namespace mordwyn::decompiler::bench
