// Over every compiled fixture, the detected optimisation level is either none
// or the level the file was compiled with.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/deinline/optimize_level.h"
#include "support/test_data.h"

namespace mordwyn::decompiler {
namespace {

struct fixtureRow {
  std::string path;
  std::string program;
  int opt = 0;
  bool roblox = false;
};

std::vector<fixtureRow> manifest() {
  std::ifstream in(mordwyn::testing::dataPath("luau/manifest.tsv"));
  std::vector<fixtureRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 6) continue;
    rows.push_back({cols[0], cols[1], std::stoi(cols[2]), cols[5] == "roblox"});
  }
  return rows;
}

// The level the compiler used: the program's own directive wins over the
// command line, and native code switches the whole module to -O2.
int compiledLevel(const fixtureRow& row) {
  return row.program == "optimize_directive" || row.program == "native_module" || row.program == "native_attribute"
             ? 2
             : row.opt;
}

TEST(FixtureLevels, DetectedLevelIsNoneOrTheCompiledOne) {
  const auto rows = manifest();
  ASSERT_GT(rows.size(), 600u);
  std::array<int, 3> total{}, exact{};
  for (const auto& row : rows) {
    const auto bytes = mordwyn::testing::readData("luau/" + row.path);
    auto parsed = ParseBytecode(std::span<const std::uint8_t>(bytes));
    if (!parsed) continue;  // files the reader rejects by design
    SCOPED_TRACE(row.path);
    const int expected = compiledLevel(row);
    const auto detected =
        detectOptimizeLevelForDecompileWithDecoded(*parsed, DecompileRequest{.encoding = encodingOf(row.roblox)});
    EXPECT_TRUE(detected.level == -1 || detected.level == expected) << "detected " << detected.level.value;
    ++total[static_cast<std::size_t>(expected)];
    if (detected.level == expected) ++exact[static_cast<std::size_t>(expected)];
    // Every prototype decodes, so its instructions come back, as decoding gives them.
    ASSERT_EQ(detected.decodedInsts.size(), parsed->Protos.size());
    ASSERT_EQ(detected.decodedOrders.size(), parsed->Protos.size());
    for (std::size_t i = 0; i < parsed->Protos.size(); ++i) {
      auto fresh = decodeInstructions(row.roblox, parsed->Protos[i]);
      ASSERT_TRUE(fresh.ok()) << "prototype " << i;
      if (!detected.decodedInsts[i]) {
        // A prototype the de-inlining rewrote is handed back undecoded; its new code decodes.
        EXPECT_TRUE(detected.decodedOrders[i].empty());
        continue;
      }
      EXPECT_EQ(detected.decodedOrders[i], fresh->order);
      EXPECT_EQ(detected.decodedInsts[i]->size(), fresh->insts.size());
    }
  }
  for (int level = 0; level < 3; ++level)
    std::printf("level %d: %d of %d fixture files detected exactly\n", level, exact[static_cast<std::size_t>(level)],
                total[static_cast<std::size_t>(level)]);
}

// Damaged operands and jump offsets never make the detection
// fail or read outside the bytecode.
TEST(FixtureLevels, DamagedCodeIsDetectedWithoutFaults) {
  std::mt19937 rng(30);
  for (const auto& row : manifest()) {
    if (row.path.find("g1.luauc") == std::string::npos || row.roblox) continue;
    const auto bytes = mordwyn::testing::readData("luau/" + row.path);
    auto parsed = ParseBytecode(std::span<const std::uint8_t>(bytes));
    if (!parsed) continue;
    SCOPED_TRACE(row.path);
    for (int round = 0; round < 8; ++round) {
      Bytecode damaged = *parsed;
      for (auto& p : damaged.Protos)
        for (auto& word : p.Code)
          if (rng() % 8 == 0) word ^= 1u << (8 + rng() % 24);  // operands only, so most still decode
      EXPECT_NO_THROW({
        const auto got = detectOptimizeLevelForDecompileWithDecoded(damaged, DecompileRequest{});
        EXPECT_TRUE(got.level >= -1 && got.level <= 2);
      });
    }
  }
}

}  // namespace
}  // namespace mordwyn::decompiler
