/*
 * Checks how declared names are read from single lines of Luau text: names in a local list, the
 * name of a local function, and the "@native" attribute that may come before either. The rows fix
 * which blanks matter and which near misses are refused.
 */
#include "decompiler/text/declaration_text.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler::text {
namespace {

// A name counts only left of the "=", so b in "local a = b" is a value and no declaration. Type
// annotations after a name are passed over.
TEST(DeclarationTests, NamesAndHeaders) {
  EXPECT_TRUE(localDeclaresName("local a, b: number = 1", "b"));
  EXPECT_TRUE(localDeclaresName("local a, b", "a"));
  EXPECT_TRUE(localDeclaresName("@native local a = 1", "a"));
  EXPECT_FALSE(localDeclaresName("local a = b", "b"));
  EXPECT_FALSE(localDeclaresName("local function b()", "b"));
  EXPECT_FALSE(localDeclaresName("localb = 1", "b"));

  EXPECT_TRUE(localFuncDeclaresName("@native local function b(x)", "b"));
  EXPECT_TRUE(localFuncDeclaresName("local function b()", "b"));
  // The "(" must follow the name directly here, whereas localFunctionName accepts the blank and
  // returns it as part of the name.
  EXPECT_FALSE(localFuncDeclaresName("local function b ()", "b"));
  EXPECT_FALSE(localFuncDeclaresName("local function bc()", "b"));

  EXPECT_EQ(stripNativeAttr("@native \tlocal function g()").rest, "local function g()");
  EXPECT_TRUE(stripNativeAttr("@native x").hadAttr);
  EXPECT_FALSE(stripNativeAttr("@nativex").hadAttr);
}

// The name as written before the "(", after an optional "@native "
// attribute: readers that want an identifier test it themselves.
TEST(DeclarationTests, LocalFunctionNames) {
  // An empty name stands for no match, so a header without a name and a line that is no header
  // give the same result.
  struct Case {
    const char* trimmed;
    const char* name;
  };
  const Case cases[] = {
      {"local function f(a)", "f"},
      {"@native local function g_1(", "g_1"},
      {"@native \t local function g(x)", "g"},
      {"local function f (a)", "f "},
      {"local function a.b(x)", "a.b"},
      {"@nativelocal function f()", ""},
      {"@native\tlocal function f()", ""},
      {"local function f", ""},
      {"local function (a)", ""},
      {"local functionf()", ""},
      {"local f = function(a)", ""},
      {"function f(a)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(localFunctionName(c.trimmed), c.name) << c.trimmed;
}

}  // namespace
}  // namespace mordwyn::decompiler::text
