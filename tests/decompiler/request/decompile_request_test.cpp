// Building a decompile request: the type-system option resolved once, the
// script name cleaned, the options carried over, and a rebuild's per-script
// copies.
#include "decompiler/request/decompile_request.h"

#include <gtest/gtest.h>

#include <string>

namespace mordwyn::decompiler::request {
namespace {

// The span only views the string's characters, so the string must outlive each request built from
// it. The tests keep it in a named local for that reason.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The option is trimmed and matched without regard to case, and an empty one means roblox. An
// unknown name is an error whose message quotes the option as given, spaces included.
TEST(DecompileRequest, TypeSystemResolvedOnce) {
  struct Case {
    const char* option;
    const char* name;
    bool detector;
  };
  const Case cases[] = {
      {"", "roblox", true},    {" Roblox ", "roblox", true}, {"roblox", "roblox", true},
      {"none", "none", false}, {"  NONE\t", "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.option + "\"");
    auto request = makeDecompileRequest({}, {.typeSystem = c.option});
    // Stops the test here on failure, before the lines below read a request that does not exist.
    ASSERT_TRUE(request.ok()) << request.error().message;
    EXPECT_EQ(request->types.name, c.name);
    EXPECT_EQ(request->types.detector != nullptr, c.detector);
    EXPECT_EQ(request->detector() != nullptr, c.detector);
  }
  auto bad = makeDecompileRequest({}, {.typeSystem = " Luau "});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid smart types system \" Luau \" (choose from 'none', 'roblox')");
  EXPECT_FALSE(bad.error().isDecompile());
}

TEST(DecompileRequest, OptionsCarriedOverAndNameCleaned) {
  const std::string code = "bytes";
  auto request = makeDecompileRequest(bytesOf(code), {.encoding = OpcodeEncoding::roblox,
                                                      .scriptName = "  my script ",
                                                      .typeSystem = "roblox",
                                                      .exact = true,
                                                      .parallel = true});
  ASSERT_TRUE(request.ok());
  // Equal pointers, not just equal sizes, show that the request refers to the caller's bytes and
  // holds no copy.
  EXPECT_EQ(request->bytecode.data(), bytesOf(code).data());
  EXPECT_EQ(request->bytecode.size(), code.size());
  EXPECT_TRUE(request->roblox());
  // The outer spaces are trimmed and the inner one becomes an underscore.
  EXPECT_EQ(request->scriptName.text(), "my_script");
  EXPECT_TRUE(request->exact);
  EXPECT_TRUE(request->parallel);
  // Exact mode infers and annotates nothing, whatever the system.
  ASSERT_NE(request->types.detector, nullptr);
  EXPECT_EQ(request->detector(), nullptr);
}

TEST(DecompileRequest, ForScriptKeepsTheSharedOptions) {
  auto shared = makeDecompileRequest({}, {.typeSystem = "none", .exact = true, .parallel = true});
  ASSERT_TRUE(shared.ok());
  const std::string code = "job";
  // The bytes, encoding and name come from the arguments, the rest from the shared request. The
  // name is cleaned here as well: the hyphen turns into an underscore, and one more goes in front
  // because the name would start with a digit.
  const DecompileRequest job = shared->forScript(bytesOf(code), OpcodeEncoding::roblox, " 2nd-script ");
  EXPECT_EQ(job.bytecode.size(), code.size());
  EXPECT_TRUE(job.roblox());
  EXPECT_EQ(job.scriptName.text(), "_2nd_script");
  EXPECT_EQ(job.types.name, "none");
  EXPECT_TRUE(job.exact);
  EXPECT_TRUE(job.parallel);
  // The shared request is left as it was, so it can serve one script after another.
  EXPECT_TRUE(shared->scriptName.empty());
}

TEST(DecompileRequest, DefaultsAreTheHostsDefaults) {
  const DecompileRequest request = defaultDecompileRequest(OpcodeEncoding::standard);
  EXPECT_FALSE(request.roblox());
  EXPECT_EQ(request.types.name, "roblox");
  // Exact mode is off by default, so the detector of the roblox system is handed out.
  EXPECT_NE(request.detector(), nullptr);
  EXPECT_FALSE(request.exact);
  EXPECT_FALSE(request.parallel);
  EXPECT_TRUE(request.bytecode.empty());
}

}  // namespace
}  // namespace mordwyn::decompiler::request
