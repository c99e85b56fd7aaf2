// What a host that keeps the library loaded is left holding, and what one
// call peaks at, as resident memory of this process (a program of its own,
// with no thread but the one calling). Under a sanitizer resident figures
// mean nothing, so the tests are skipped there.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decompiler/bytecode/bytecode_builder.h"
#include "host_file.h"
#include "mordwyn/mordwyn.h"
#include "support/process_memory.h"

namespace {

using host::Bytes;
namespace memory = mordwyn::testing;

constexpr std::size_t kMiB = std::size_t{1} << 20;
// The cache's bound, as the public header states it.
constexpr std::size_t kCacheBound = MORDWYN_CACHE_MAX_BYTES;

// A main function that returns `text` as a string constant.
std::string returningText(const std::string& text) {
  mordwyn::testing::ContainerBuilder b;
  b.strings = {text};
  b.protos[0].constants = {mordwyn::testing::k::string(1)};
  b.protos[0].code = {0x00000005, 0x00020016};  // LOADK 0 0; RETURN 0 2
  return b.encode();
}

// A stored chunk header around a one-frame Zstandard payload of `body`.
Bytes zstdChunk(const std::string& name, const Bytes& body) {
  Bytes payload(ZSTD_compressBound(body.size()));
  const std::size_t n = ZSTD_compress(payload.data(), payload.size(), body.data(), body.size(), 1);
  if (ZSTD_isError(n)) throw std::runtime_error("Zstandard compression failed");
  Bytes c(name.begin(), name.end());
  c.resize(4, 0);
  host::putU32(c, static_cast<std::uint32_t>(n));
  host::putU32(c, static_cast<std::uint32_t>(body.size()));
  host::putU32(c, 0);
  c.insert(c.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
  return c;
}

// A model of one Script whose Name is `nameLength` bytes (an identifier
// ending in `last`), stored compressed as hosts receive such files.
Bytes scriptWithLongName(std::size_t nameLength, char last, const std::string& bytecode) {
  Bytes nameProp;
  host::putU32(nameProp, 0);
  host::putString(nameProp, "Name");
  nameProp.push_back(1);
  host::putU32(nameProp, static_cast<std::uint32_t>(nameLength));
  nameProp.resize(nameProp.size() + nameLength, 'n');
  nameProp.back() = static_cast<unsigned char>(last);
  Bytes file = host::model({host::inst(0, "Script", 1), zstdChunk("PROP", nameProp),
                            host::prop(0, "Bytecode", 29, {bytecode})});
  return file;
}

// A module whose decompiled text is over 4 MiB, different for each `i`.
Bytes largeScript(int i) {
  std::string text(4 * kMiB, 'x');
  text.replace(0, std::to_string(i).size(), std::to_string(i));
  return host::model({host::inst(0, "ModuleScript", 1), host::prop(0, "Name", 1, {"Large"}),
                      host::prop(0, "Bytecode", 29, {returningText(text)})});
}

Bytes decompiled(const Bytes& file) {
  const host::Call c = host::call(mordwyn_bytes, file, 1);
  EXPECT_EQ(c.status, MORDWYN_STATUS_OK) << c.error;
  EXPECT_NE(c.stats.find("\"decompiledCount\":1"), std::string::npos) << c.stats;
  return c.data;
}

bool skipWithoutMeasures() {
  return memory::kUnderSanitizer || !memory::residentBytes() || !memory::peakResidentBytes();
}

TEST(HostMemory, CacheStaysWithinItsByteBound) {
  if (skipWithoutMeasures()) GTEST_SKIP() << "resident memory is not measurable here (sanitizer build or no /proc)";
  mordwyn_clear_cache();
  memory::trimHeap();
  const std::size_t before = *memory::residentBytes();

  // Four scripts each named with 96 MiB, then more large distinct scripts
  // than the bound holds, each answered again from the cache.
  const std::string small = returningText("small");
  for (char last : {'a', 'b', 'c', 'd'}) decompiled(scriptWithLongName(96 * kMiB, last, small));
  std::map<int, Bytes> keptResults;
  constexpr int kLargeScripts = 72;
  const int kept[] = {0, kLargeScripts / 2, kLargeScripts - 1};
  std::size_t keptBytes = 0;
  for (int i = 0; i < kLargeScripts; ++i) {
    const Bytes file = largeScript(i);
    const Bytes first = decompiled(file);
    EXPECT_EQ(decompiled(file), first) << "script " << i;
    if (std::find(std::begin(kept), std::end(kept), i) != std::end(kept)) {
      keptBytes += first.size();
      keptResults.emplace(i, first);
    }
  }
  memory::trimHeap();
  const std::size_t after = *memory::residentBytes() - keptBytes;
  EXPECT_LE(after, before + kCacheBound + 16 * kMiB)
      << "resident before " << before / kMiB << " MiB, after " << after / kMiB << " MiB";

  // Decompiled afresh, the scripts give what the cache gave.
  mordwyn_clear_cache();
  for (const auto& [i, result] : keptResults) EXPECT_EQ(decompiled(largeScript(i)), result) << "script " << i;
}

TEST(HostMemory, LargestNameCostsAtMostThreeCopies) {
  if (skipWithoutMeasures()) GTEST_SKIP() << "resident memory is not measurable here (sanitizer build or no /proc)";
  // The name fills the largest chunk body the format allows.
  constexpr std::size_t kNameLength = 512 * kMiB - 17;
  const std::optional<std::size_t> available = memory::availableBytes();
  if (!available || *available < 3 * 512 * kMiB)
    GTEST_SKIP() << "needs about 1.5 GiB of free memory for a 512 MiB name";
  mordwyn_clear_cache();
  const Bytes file = scriptWithLongName(kNameLength, 'z', returningText("small"));
  memory::trimHeap();
  const std::size_t before = *memory::residentBytes();
  if (!memory::resetPeak()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  decompiled(file);
  const std::size_t peak = *memory::peakResidentBytes();
  EXPECT_LE(peak - before, 3 * 512 * kMiB)
      << "resident before " << before / kMiB << " MiB, peak " << peak / kMiB << " MiB";
  mordwyn_clear_cache();
}

}  // namespace
