// The rebuild with decompiling off is a copy job: every script's bytecode
// becomes its Source and the file is written anew. Users run it on files of
// hundreds of megabytes, so it is measured against the floor of one plain
// copy of the same bytes into fresh memory, on a generated model of about
// 43 MB holding 20,000 scripts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../tests/reconstruction/container_builder.h"
#include "reconstruction/reconstruct.h"

namespace mordwyn {
namespace {

using testing::rbx::Buffer;
using testing::rbx::chunk;
using testing::rbx::instBody;
using testing::rbx::propBody;

std::vector<std::string> randomValues(std::mt19937& rng, int count, std::size_t size) {
  std::vector<std::string> values(static_cast<std::size_t>(count));
  for (std::string& v : values) {
    v.resize(size);
    for (char& c : v) c = static_cast<char>(rng());
  }
  return values;
}

std::vector<std::string> names(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// 20,000 scripts of 2,150 bytes of bytecode in three classes; the module
// scripts already hold empty Source values.
const Buffer& largeModel() {
  static const Buffer model = [] {
    std::mt19937 rng(13);
    constexpr std::size_t kBytecode = 2150;
    return testing::rbx::file({
        chunk("INST", instBody(0, "Script", 10000)),
        chunk("INST", instBody(1, "LocalScript", 5000)),
        chunk("INST", instBody(2, "ModuleScript", 5000)),
        chunk("PROP", propBody(0, "Name", 1, names("Script", 10000))),
        chunk("PROP", propBody(0, "Bytecode", 29, randomValues(rng, 10000, kBytecode))),
        chunk("PROP", propBody(1, "Name", 1, names("LocalScript", 5000))),
        chunk("PROP", propBody(1, "Bytecode", 29, randomValues(rng, 5000, kBytecode))),
        chunk("PROP", propBody(2, "Name", 1, names("ModuleScript", 5000))),
        chunk("PROP", propBody(2, "Source", 1, std::vector<std::string>(5000))),
        chunk("PROP", propBody(2, "Bytecode", 29, randomValues(rng, 5000, kBytecode))),
    });
  }();
  return model;
}

void BM_PlainCopy(benchmark::State& state) {
  const Buffer& model = largeModel();
  for (auto _ : state) {
    Buffer copy(model.begin(), model.end());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model.size()));
  state.counters["file_mb"] = static_cast<double>(model.size()) / 1e6;
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

void BM_RebuildWithoutDecompiling(benchmark::State& state) {
  const Buffer& model = largeModel();
  const reconstruction::Options options;  // decompiling off
  for (auto _ : state) {
    auto rebuilt = reconstruction::reconstructBytesWithKind(model, options, reconstruction::KindAny);
    if (!rebuilt.ok()) {
      state.SkipWithError(rebuilt.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(rebuilt->file.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model.size()));
}
BENCHMARK(BM_RebuildWithoutDecompiling)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn
