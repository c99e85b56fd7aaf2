#include "decompiler/text/declaration_text.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler::text {
namespace {

TEST(DeclarationTests, NamesAndHeaders) {
  EXPECT_TRUE(localDeclaresName("local a, b: number = 1", "b"));
  EXPECT_TRUE(localDeclaresName("local a, b", "a"));
  EXPECT_TRUE(localDeclaresName("@native local a = 1", "a"));
  EXPECT_FALSE(localDeclaresName("local a = b", "b"));
  EXPECT_FALSE(localDeclaresName("local function b()", "b"));
  EXPECT_FALSE(localDeclaresName("localb = 1", "b"));

  EXPECT_TRUE(localFuncDeclaresName("@native local function b(x)", "b"));
  EXPECT_TRUE(localFuncDeclaresName("local function b()", "b"));
  EXPECT_FALSE(localFuncDeclaresName("local function b ()", "b"));
  EXPECT_FALSE(localFuncDeclaresName("local function bc()", "b"));

  EXPECT_EQ(stripNativeAttr("@native \tlocal function g()").rest, "local function g()");
  EXPECT_TRUE(stripNativeAttr("@native x").hadAttr);
  EXPECT_FALSE(stripNativeAttr("@nativex").hadAttr);
}

}  // namespace
}  // namespace mordwyn::decompiler::text
