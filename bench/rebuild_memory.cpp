// What one rebuild of a large place file costs in memory, measured as a
// host sees it through the exported functions: the peak resident size during
// the call less the resident size before it (the host's own input buffer is
// already in that), against the size of the file. The place is generated:
// about 150 MB of part data in several classes, compressed as Roblox writes
// it, and the project's compiled test scripts (about 500) as Scripts.
// Each run is one call; `peak_per_file` is the figure to read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/reconstruction/container_builder.h"
#include "../tests/support/process_memory.h"
#include "mordwyn/mordwyn.h"

namespace {

namespace rbx = mordwyn::testing::rbx;
namespace memory = mordwyn::testing;
using rbx::Buffer;

// The compiled test scripts in the standard encoding.
std::vector<std::string> testScripts() {
  const std::filesystem::path data(MORDWYN_TEST_DATA "/luau");
  std::ifstream manifest(data / "manifest.tsv");
  std::vector<std::string> scripts;
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string f; std::getline(row, f, '\t');) fields.push_back(f);
    if (fields.size() < 6 || fields[5] != "standard" || fields[0].rfind("bytecode/", 0) != 0) continue;
    std::ifstream in(data / fields[0], std::ios::binary);
    scripts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return scripts;
}

// `count` values of `width` bytes, as compressible as real part data: most
// values repeat one of a few hundred patterns, the rest are noise.
Buffer partValues(std::mt19937& rng, std::size_t count, std::size_t width) {
  std::vector<Buffer> patterns(256, Buffer(width));
  for (Buffer& p : patterns)
    for (std::uint8_t& b : p) b = static_cast<std::uint8_t>(rng());
  Buffer out;
  out.reserve(count * width);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t r = rng();
    if (r % 8 < 5) {
      const Buffer& p = patterns[(r >> 8) % patterns.size()];
      out.insert(out.end(), p.begin(), p.end());
    } else {
      for (std::size_t k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return out;
}

Buffer propHeaderAndValues(std::uint32_t classID, const std::string& name, std::uint8_t type, const Buffer& values) {
  Buffer b;
  rbx::putU32(b, classID);
  rbx::putString(b, name);
  b.push_back(type);
  rbx::putBytes(b, values);
  return b;
}

struct Place {
  Buffer bytes;
  std::size_t partDataBytes = 0;  // decompressed part data
  std::size_t scripts = 0;
};

const Place& largePlace() {
  static const Place place = [] {
    Place p;
    std::mt19937 rng(52);
    Buffer& f = p.bytes;
    f = rbx::fileHeader();
    rbx::putBytes(f, rbx::chunk("INST", rbx::instBody(0, "Workspace", 1, true), rbx::Packing::LZ4));
    const std::vector<std::string> scripts = testScripts();
    p.scripts = scripts.size();
    rbx::putBytes(f, rbx::chunk("INST", rbx::instBody(1, "Script", static_cast<std::uint32_t>(scripts.size())),
                                rbx::Packing::LZ4));
    constexpr std::uint32_t kPartsPerClass = 600000;
    const char* partClasses[] = {"Part", "MeshPart", "WedgePart", "TrussPart"};
    for (std::uint32_t c = 0; c < 4; ++c)
      rbx::putBytes(f, rbx::chunk("INST", rbx::instBody(2 + c, partClasses[c], kPartsPerClass), rbx::Packing::LZ4));

    std::vector<std::string> names;
    for (std::size_t i = 0; i < scripts.size(); ++i) names.push_back("Script" + std::to_string(i));
    rbx::putBytes(f, rbx::chunk("PROP", rbx::propBody(1, "Name", rbx::kString, names), rbx::Packing::LZ4));
    rbx::putBytes(f, rbx::chunk("PROP", rbx::propBody(1, "Bytecode", rbx::kBytecode, scripts), rbx::Packing::Zstd));

    // (property, type, bytes per value) of every part class.
    const struct {
      const char* name;
      std::uint8_t type;
      std::size_t width;
    } partProps[] = {{"Anchored", 2, 1},  {"Transparency", 4, 4}, {"Color3uint8", 26, 3},
                     {"Size", 14, 12},    {"CFrame", 16, 48},     {"Material", 18, 4},
                     {"CanCollide", 2, 1}, {"Reflectance", 4, 4}};
    for (std::uint32_t c = 0; c < 4; ++c) {
      const std::vector<std::string> partNames(kPartsPerClass, partClasses[c]);
      const Buffer nameBody = rbx::propBody(2 + c, "Name", rbx::kString, partNames);
      p.partDataBytes += nameBody.size();
      rbx::putBytes(f, rbx::chunk("PROP", nameBody, rbx::Packing::LZ4));
      for (const auto& prop : partProps) {
        const Buffer body = propHeaderAndValues(2 + c, prop.name, prop.type, partValues(rng, kPartsPerClass, prop.width));
        p.partDataBytes += body.size();
        rbx::putBytes(f, rbx::chunk("PROP", body, rbx::Packing::LZ4));
      }
    }
    const Buffer parents = partValues(rng, 4 * kPartsPerClass, 8);
    p.partDataBytes += parents.size();
    rbx::putBytes(f, rbx::chunk("PRNT", parents, rbx::Packing::LZ4));
    rbx::putBytes(f, rbx::endChunk());
    return p;
  }();
  return place;
}

// The place written to a temporary file, removed when the program ends.
const std::filesystem::path& placeOnDisk() {
  struct TemporaryFile {
    std::filesystem::path path;
    ~TemporaryFile() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  };
  static const TemporaryFile file{[] {
    const auto path =
        std::filesystem::temp_directory_path() / ("mordwyn-bench-place-" + std::to_string(::getpid()) + ".rbxl");
    std::ofstream out(path, std::ios::binary);
    const Buffer& bytes = largePlace().bytes;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }()};
  return file.path;
}

void report(benchmark::State& state, std::size_t before, std::size_t peak) {
  const Place& place = largePlace();
  const double file = static_cast<double>(place.bytes.size());
  const double own = static_cast<double>(peak > before ? peak - before : 0);
  state.counters["file_mb"] = file / 1e6;
  state.counters["part_data_mb"] = static_cast<double>(place.partDataBytes) / 1e6;
  state.counters["peak_mb"] = own / 1e6;
  state.counters["peak_per_file"] = own / file;
}

// Runs `call` (an export's status, its message through the argument) once
// per iteration with the resident figures around it, and reports them.
template <class Call>
void measurePeak(benchmark::State& state, Call&& call) {
  std::size_t before = 0, peak = 0;
  for (auto _ : state) {
    mordwyn_clear_cache();
    memory::trimHeap();
    const auto resident = memory::residentBytes();
    if (!resident || !memory::resetPeak()) {
      state.SkipWithError("resident memory is not measurable here");
      return;
    }
    char* error = nullptr;
    const int status = call(&error);
    const std::string message = error != nullptr ? error : "rebuild failed";
    mordwyn_free(error);
    if (status != MORDWYN_STATUS_OK) {
      state.SkipWithError(message.c_str());
      return;
    }
    before = *resident;
    peak = memory::peakResidentBytes().value_or(0);
  }
  report(state, before, peak);
}

void BM_PeakOfBytes(benchmark::State& state) {
  const Place& place = largePlace();
  const int decompile = static_cast<int>(state.range(0));
  measurePeak(state, [&](char** error) {
    unsigned char* out = nullptr;
    size_t outLen = 0;
    const int status =
        mordwyn_bytes(place.bytes.data(), place.bytes.size(), decompile, 0, nullptr, 0, &out, &outLen, nullptr, error);
    mordwyn_free(out);
    return status;
  });
}
BENCHMARK(BM_PeakOfBytes)->ArgName("decompile")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakOfFile(benchmark::State& state) {
  const std::filesystem::path& input = placeOnDisk();
  const std::filesystem::path output = input.string() + ".out";
  const int decompile = static_cast<int>(state.range(0));
  measurePeak(state, [&](char** error) {
    return mordwyn_file(input.c_str(), output.c_str(), decompile, 0, nullptr, 0, nullptr, error);
  });
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
}
BENCHMARK(BM_PeakOfFile)->ArgName("decompile")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

