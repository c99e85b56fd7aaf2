// The decompiler the core hands to every rebuild: the real type-system check
// and the real decompile entry, with the options of the request.
#include "core/decompiler_seam.h"

#include <gtest/gtest.h>

#include "../reconstruction/container_builder.h"
#include "core/requests.h"
#include "support/test_data.h"

namespace mordwyn::core {
namespace {

namespace rbx = mordwyn::testing::rbx;

TEST(DecompilerSeam, ChecksTheTypeSystemOption) {
  const reconstruction::DecompilerSeam seam = libraryDecompiler();
  ASSERT_TRUE(seam);
  for (const char* valid : {"", "none", " Roblox ", "NONE"}) EXPECT_TRUE(seam(Options{true, false, valid, false}).ok()) << valid;
  const auto bad = seam(Options{true, false, "luau", false});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid smart types system \"luau\" (choose from 'none', 'roblox')");
}

TEST(DecompilerSeam, RebuildJobsReachTheDecompileEntry) {
  // Compiled bytecode in the Roblox encoding, rebuilt as if it were standard:
  // the entry names the encoding it decodes in.
  const auto bytes = testing::readData("luau/roblox/arith_operators.O1g1.luauc");
  const std::string bytecode(bytes.begin(), bytes.end());
  const rbx::Buffer model = rbx::file({
      rbx::chunk("INST", rbx::instBody(0, "Script", 2)),
      rbx::chunk("PROP", rbx::propBody(0, "Bytecode", 29, {bytecode, bytecode})),
  });
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact);
    const ReconstructResponse r = core::reconstructBytes(model, Options{true, false, "none", exact});
    ASSERT_EQ(r.status, StatusOK) << r.message;
    const std::string reason =
        R"("reason":"Opcode encoding mismatch; this bytecode decodes as roblox. Use --opcode-encoding roblox")";
    EXPECT_EQ(r.stats, R"({"decompiledCount":0,"fallbackCount":2,"removedBytecodeProperties":1,"decompileFailures":[)"
                       R"({"classId":0,"instanceIndex":0,)" +
                           reason + R"(},{"classId":0,"instanceIndex":1,)" + reason + "}]}");
  }
}

}  // namespace
}  // namespace mordwyn::core
