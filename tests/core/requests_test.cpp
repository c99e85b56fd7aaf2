#include "core/requests.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "../reconstruction/rebuild_support.h"

namespace mordwyn::core {
namespace {

namespace rbx = mordwyn::testing::rbx;

// Builds one class of n scripts whose bytecodes are "bc0", "bc1" and so on. None of them decodes,
// but each is distinct, so a test can single one out.
rbx::Buffer scripts(int n) {
  std::vector<std::string> bytecode;
  for (int i = 0; i < n; ++i) bytecode.push_back("bc" + std::to_string(i));
  return rbx::file({
      rbx::chunk("INST", rbx::instBody(0, "Script", static_cast<std::uint32_t>(n))),
      rbx::chunk("PROP", rbx::propBody(0, "Bytecode", 29, bytecode)),
  });
}

TEST(CoreRequests, FaultInAWorkerBecomesInternalError) {
  const Options decompile{true, false, "", false};
  const auto operation = [](ByteView data, const Options& options) -> Result<reconstruction::RebuiltFile> {
    const reconstruction::DecompileFn faulty = [](ByteView bytecode, bool, std::string_view, bool) -> Result<std::string> {
      // Only "bc2" throws, so one script of the five fails by exception while the others succeed.
      // The fault has to end the whole request, not become a fallback for that script.
      if (bytecode.size() == 3 && bytecode[2] == '2') throw std::out_of_range("index 9 out of range");
      return std::string("ok");
    };
    return reconstruction::prepareRebuild(data, options, reconstruction::KindAny, {rbx::fixedDecompiler(faulty), 4});
  };
  const ReconstructResponse r = runReconstruct(scripts(5), operation, decompile);
  EXPECT_EQ(r.status, StatusInternalError);
  EXPECT_EQ(r.message, "internal error: index 9 out of range");
  EXPECT_EQ(r.data, nullptr);
  EXPECT_TRUE(r.stats.empty());

  // An int carries no what() text, so the response falls back to a fixed message.
  const auto throwsAnything = [](ByteView, const Options&) -> Result<reconstruction::RebuiltFile> { throw 42; };
  const ReconstructResponse odd = runReconstruct(scripts(1), throwsAnything, decompile);
  EXPECT_EQ(odd.status, StatusInternalError);
  EXPECT_EQ(odd.message, "internal error: unknown fault");
}

TEST(CoreRequests, StatusesAndMessages) {
  const rbx::Buffer model = scripts(2);
  ReconstructResponse ok = core::reconstructBytes(model, {});
  EXPECT_EQ(ok.status, StatusOK);
  EXPECT_EQ(ok.message, "");
  EXPECT_EQ(ok.stats, R"({"decompiledCount":0,"fallbackCount":2,"removedBytecodeProperties":1,"decompileFailures":[]})");
  EXPECT_NE(ok.data, nullptr);

  ReconstructResponse defaultDecompiler = core::reconstructRBXM(model, Options{true, false, "none", false});
  EXPECT_EQ(defaultDecompiler.status, StatusOK);
  EXPECT_EQ(defaultDecompiler.stats,
            R"({"decompiledCount":0,"fallbackCount":2,"removedBytecodeProperties":1,"decompileFailures":[)"
            R"({"classId":0,"instanceIndex":0,"reason":"Unsupported Luau bytecode version 98; expected 6-14"},)"
            R"({"classId":0,"instanceIndex":1,"reason":"Unsupported Luau bytecode version 98; expected 6-14"}]})");

  ReconstructResponse wrongKind = core::reconstructRBXL(model, {});
  EXPECT_EQ(wrongKind.status, StatusReconstructFailed);
  EXPECT_EQ(wrongKind.message, "Input is a binary rbxm file, expected rbxl");
  EXPECT_EQ(wrongKind.data, nullptr);
  EXPECT_TRUE(wrongKind.stats.empty());

  EXPECT_EQ(core::reconstructBytes({}, {}).status, StatusBadInput);
  EXPECT_EQ(core::reconstructBytes({}, {}).message, "input data is empty");

  EXPECT_EQ(reconstructFile("", "out", {}).message, "inputPath and outputPath must be non-empty");
  EXPECT_EQ(reconstructFile("in", "", {}).status, StatusBadInput);
  // Neither path exists, and the message names the input, so that is the one whose failure is
  // reported.
  ReconstructResponse missing = reconstructFile("/nonexistent/in.rbxm", "/nonexistent/out.rbxm", {});
  EXPECT_EQ(missing.status, StatusReconstructFailed);
  EXPECT_EQ(missing.message, "open /nonexistent/in.rbxm: No such file or directory");
}

TEST(CoreRequests, DetectKind) {
  const rbx::Buffer place = rbx::file({rbx::chunk("INST", rbx::instBody(0, "Workspace", 1, true))});
  EXPECT_EQ(detectKind(scripts(1)).kind, reconstruction::KindRBXM);
  EXPECT_EQ(detectKind(scripts(1)).message, "");
  EXPECT_EQ(detectKind(place).kind, reconstruction::KindRBXL);
  // The first is empty, the second stops after 8 bytes of the 32-byte header, and the third has a
  // full header but no chunks.
  const std::pair<rbx::Buffer, const char*> bad[] = {
      {{}, "input data is empty"},
      {rbx::bytesOf("<roblox!"), "Truncated RBXM/RBXL header"},
      {rbx::fileHeader(), "Missing END chunk"},
  };
  for (const auto& [data, message] : bad) {
    const KindResponse r = detectKind(data);
    // A failed detection gives KindAny with a message, while a successful one leaves the message
    // empty.
    EXPECT_EQ(r.kind, reconstruction::KindAny);
    EXPECT_EQ(r.message, message);
  }
}

}  // namespace
}  // namespace mordwyn::core
