// How many generated register names the whole-script passes leave, measured
// on the fixture scripts that decompile, per debug level (-g0, -g1, -g2):
// the share of declared locals (locals, local functions, loop variables and
// parameters, counted per declaration) and of identifier uses in code that
// bear a generated name, before the passes, after script renaming and
// temporary elimination without semantic naming, after them with semantic
// naming, and after the driver's whole chain (type annotation and typed
// register naming included). "Before" is the emitted text as the driver
// hands it to the passes (closures already named after their debug hints). Also times the passes over
// those scripts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pass_stages.h"
#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/code_words.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

namespace code_words = text::code_words;
namespace {

namespace fs = std::filesystem;

struct NameCounts {
  double declared = 0, declaredGenerated = 0;
  double uses = 0, usesGenerated = 0;
  void add(const NameCounts& o) {
    declared += o.declared;
    declaredGenerated += o.declaredGenerated;
    uses += o.uses;
    usesGenerated += o.usesGenerated;
  }
};

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

void countDeclared(std::string_view name, std::string_view prefix, NameCounts& c) {
  name = trimWhiteSpace(name.substr(0, name.find(':')));
  if (name.empty() || name == "..." || !bytecode::isIdentString(name)) return;
  c.declared += 1;
  if (text::isGeneratedRegName(name, prefix)) c.declaredGenerated += 1;
}

// Uses are not counted in the dispatch form (prefixed cells, no register
// names), which would swamp them.
NameCounts countNames(const text::Lines& lines, std::string_view prefix) {
  NameCounts c;
  const std::string cells = std::string(prefix) + "_registers";
  bool dispatch = false;
  for (const std::string& line : lines) dispatch = dispatch || line.find(cells) != std::string::npos;
  for (const std::string& line : lines) {
    std::string_view t = trimWhiteSpace(line);
    if (t.empty() || startsWith(t, "--") || t.find('\0') != std::string_view::npos) continue;
    if (startsWith(t, "@native ")) t = trimWhiteSpace(t.substr(8));
    if (startsWith(t, "local function ")) {
      const std::string_view rest = t.substr(15);
      countDeclared(rest.substr(0, rest.find('(')), prefix, c);
    } else if (startsWith(t, "local ")) {
      std::string_view names = t.substr(6);
      names = names.substr(0, names.find('='));
      for (std::size_t comma; (comma = names.find(',')) != std::string_view::npos; names.remove_prefix(comma + 1))
        countDeclared(names.substr(0, comma), prefix, c);
      countDeclared(names, prefix, c);
    } else if (startsWith(t, "for ")) {
      std::string_view names = t.substr(4);
      const std::size_t in = names.find(" in ");
      const std::size_t eq = names.find(" = ");
      names = names.substr(0, std::min(in, eq));
      for (std::size_t comma; (comma = names.find(',')) != std::string_view::npos; names.remove_prefix(comma + 1))
        countDeclared(names.substr(0, comma), prefix, c);
      countDeclared(names, prefix, c);
    }
    if (t.find("function") != std::string_view::npos)
      for (const std::string& p : text::stripParameters(t).params) countDeclared(p, prefix, c);
    if (!dispatch) code_words::forEachCodeWord(line, false, [&](const code_words::CodeWord& w) {
      const std::string_view word = std::string_view(line).substr(w.pos, w.len);
      if (!w.field && !bytecode::isLuauKeyword(word)) {
        c.uses += 1;
        if (text::isGeneratedRegName(word, prefix)) c.usesGenerated += 1;
      }
      return false;
    });
  }
  return c;
}

// The fixture scripts of one debug level that decompile, emitted once.
const std::vector<bench::RawScript>& scriptsAt(int debugLevel) {
  static std::vector<bench::RawScript> levels[3];
  static bool loaded[3] = {false, false, false};
  std::vector<bench::RawScript>& scripts = levels[debugLevel];
  if (loaded[debugLevel]) return scripts;
  loaded[debugLevel] = true;
  std::vector<fs::path> paths;
  const std::string tag = "g" + std::to_string(debugLevel) + ".luauc";
  for (const char* dir : {"luau/bytecode", "roundtrip/bytecode"})
    for (const auto& entry : fs::directory_iterator(fs::path(MORDWYN_TEST_DATA) / dir)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > tag.size() && name.compare(name.size() - tag.size(), tag.size(), tag) == 0)
        paths.push_back(entry.path());
    }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths)
    if (auto raw = bench::emitRaw(bench::readFile(p))) scripts.push_back(std::move(*raw));
  return scripts;
}

double share(double part, double whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// Argument: the debug level.
void BM_PassStagesOnFixtures(benchmark::State& state) {
  const std::vector<bench::RawScript>& scripts = scriptsAt(static_cast<int>(state.range(0)));
  NameCounts before, renamed, eliminated, semantic, final;
  std::size_t lines = 0;
  for (const bench::RawScript& s : scripts) {
    const bench::PassStages stages = bench::runStages(s);
    before.add(countNames(s.lines, s.prefix));
    renamed.add(countNames(stages.renamed, s.prefix));
    eliminated.add(countNames(stages.eliminated, s.prefix));
    semantic.add(countNames(stages.semanticElim, s.prefix));
    final.add(countNames(stages.final, s.prefix));
    lines += s.lines.size();
  }
  for (auto _ : state)
    for (const bench::RawScript& s : scripts) benchmark::DoNotOptimize(bench::driverPasses(s));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines));
  state.counters["scripts"] = static_cast<double>(scripts.size());
  state.counters["decl"] = before.declared;
  state.counters["decl_gen_before%"] = share(before.declaredGenerated, before.declared);
  state.counters["decl_gen_renamed%"] = share(renamed.declaredGenerated, renamed.declared);
  state.counters["decl_gen_elim%"] = share(eliminated.declaredGenerated, eliminated.declared);
  state.counters["decl_gen_semantic%"] = share(semantic.declaredGenerated, semantic.declared);
  state.counters["decl_gen_final%"] = share(final.declaredGenerated, final.declared);
  state.counters["use_gen_before%"] = share(before.usesGenerated, before.uses);
  state.counters["use_gen_elim%"] = share(eliminated.usesGenerated, eliminated.uses);
  state.counters["use_gen_semantic%"] = share(semantic.usesGenerated, semantic.uses);
  state.counters["use_gen_final%"] = share(final.usesGenerated, final.uses);
}
BENCHMARK(BM_PassStagesOnFixtures)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace mordwyn::decompiler
