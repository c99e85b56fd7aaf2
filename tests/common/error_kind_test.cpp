// The kind of an error survives every way it travels: Result, Status and
// the propagation macros. The emission driver switches on it.
#include <gtest/gtest.h>

#include <string>

#include "common/result.h"

namespace mordwyn {
namespace {

Status failWith(const Error& e) { return e; }
Result<int> resultOf(const Error& e) { return e; }
Status viaTry(const Error& e) {
  MORDWYN_TRY(failWith(e));
  return {};
}
Status viaTryResult(const Error& e) {
  MORDWYN_TRY(resultOf(e));
  return {};
}
Result<int> viaAssign(const Error& e) {
  MORDWYN_ASSIGN_OR_RETURN(int v, resultOf(e));
  return v + 1;
}
Result<std::string> viaTwoLevels(const Error& e) {
  MORDWYN_ASSIGN_OR_RETURN(int v, viaAssign(e));
  MORDWYN_TRY(viaTry(e));
  return std::to_string(v);
}

TEST(ErrorKind, SurvivesEveryPropagationStep) {
  const Error cases[] = {Error::generic("g"), Error::decompile("d"), Error::unstructured("u")};
  for (const Error& e : cases) {
    SCOPED_TRACE(e.message);
    const Status steps[] = {failWith(e), viaTry(e), viaTryResult(e)};
    for (const Status& s : steps) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().kind, e.kind);
      EXPECT_EQ(s.error().message, e.message);
    }
    const Result<int> a = viaAssign(e);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().kind, e.kind);
    const Result<std::string> b = viaTwoLevels(e);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().kind, e.kind);
    EXPECT_EQ(b.error().message, e.message);
  }
}

TEST(ErrorKind, UnstructuredIsTestedBeforeDecompile) {
  // isDecompile holds for both decompiler kinds, so only the kind itself
  // tells the fallback trigger apart.
  EXPECT_TRUE(Error::unstructured("u").isDecompile());
  EXPECT_TRUE(Error::unstructured("u").isUnstructured());
  EXPECT_FALSE(Error::decompile("d").isUnstructured());
  EXPECT_FALSE(Error::generic("g").isDecompile());
}

}  // namespace
}  // namespace mordwyn
