// Parameter types found on the fact workers: every worker calls the one
// resolver, whose Roblox detector reads the API description that the first
// question inflates, and the answers equal those found one by one.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <vector>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/flow/fact_cache.h"
#include "decompiler/inference/param_types.h"
#include "decompiler/types/roblox_type_system.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::inference {
namespace {

TEST(ParamTypesConcurrency, WorkersShareTheResolver) {
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  int precomputed = 0;
  for (const std::filesystem::path& path : testing::dataFiles("luau/roblox", ".luauc")) {
    const auto bytes = testing::readFile(path);
    auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(parsed.ok()) << path;
    const int count = static_cast<int>(parsed->protos.size());
    if (count < flow::precomputeMinPrototypes) continue;
    SCOPED_TRACE(path.filename().string());
    ++precomputed;
    const flow::FactSource source{*parsed, true, nullptr, paramTypeResolverFor(&roblox)};
    flow::FactMap parallel;
    const flow::PrecomputeReport r = flow::precomputeFacts(source, parallel, {4, false});
    EXPECT_EQ(r.workers, 4u);
    for (int i = 0; i < count; ++i) {
      auto serial = flow::computeFacts(source, i);
      ASSERT_TRUE(serial.ok()) << serial.error().message;
      ASSERT_EQ(parallel.count(i), 1u) << "function " << i;
      EXPECT_EQ(parallel.at(i)->paramTypes, serial->paramTypes) << "function " << i;
    }
  }
  EXPECT_GT(precomputed, 0) << "no Roblox fixture is large enough to be precomputed";
}

}  // namespace
}  // namespace mordwyn::decompiler::inference
