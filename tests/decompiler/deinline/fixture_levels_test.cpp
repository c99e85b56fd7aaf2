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
#include "detect_level.h"

namespace mordwyn::decompiler::deinline {
namespace {

struct FixtureRow {
  std::string path;
  std::string program;
  int opt = 0;
  bool roblox = false;
};

std::vector<FixtureRow> manifest() {
  std::ifstream in(mordwyn::testing::dataPath("luau/manifest.tsv"));
  std::vector<FixtureRow> rows;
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
int compiledLevel(const FixtureRow& row) {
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
    auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    if (!parsed) continue;  // files the reader rejects by design
    SCOPED_TRACE(row.path);
    const int expected = compiledLevel(row);
    bytecode::DecodedProgram program;
    const OptimizeLevel detected = mordwyn::testing::detectLevel(*parsed, row.roblox, program);
    EXPECT_TRUE(detected == -1 || detected == expected) << "detected " << detected.value;
    ++total[static_cast<std::size_t>(expected)];
    if (detected == expected) ++exact[static_cast<std::size_t>(expected)];
    // The program still matches the bytecode, the prototypes the de-inlining rewrote included.
    ASSERT_EQ(program.size(), parsed->protos.size());
    for (std::size_t i = 0; i < parsed->protos.size(); ++i) {
      auto fresh = bytecode::decodeInstructions(row.roblox, parsed->protos[i]);
      ASSERT_TRUE(fresh.ok()) << "prototype " << i;
      const Result<bytecode::DecodedInstructions>& kept = *program.find(static_cast<int>(i));
      ASSERT_TRUE(kept.ok()) << "prototype " << i;
      EXPECT_EQ(kept->order, fresh->order);
      ASSERT_EQ(kept->insts.size(), fresh->insts.size());
      for (const int pc : fresh->order) EXPECT_EQ(kept->insts.at(pc).name, fresh->insts.at(pc).name) << pc;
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
    auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    if (!parsed) continue;
    SCOPED_TRACE(row.path);
    for (int round = 0; round < 8; ++round) {
      bytecode::Bytecode damaged = *parsed;
      for (auto& p : damaged.protos)
        for (auto& word : p.code)
          if (rng() % 8 == 0) word ^= 1u << (8 + rng() % 24);  // operands only, so most still decode
      EXPECT_NO_THROW({
        const OptimizeLevel got = mordwyn::testing::detectLevel(damaged);
        EXPECT_TRUE(got >= -1 && got <= 2);
      });
    }
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline
