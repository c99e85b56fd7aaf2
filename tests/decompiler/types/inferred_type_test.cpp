#include "decompiler/types/inferred_type.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler {
namespace {

TEST(InferredTypeAnnotation, TextPerKindAndOptional) {
  struct Case {
    TypeKind kind;
    const char* name;
    const char* plain;
    const char* optional;
  };
  const Case cases[] = {
      {TypeKind::None, "", "", ""},
      {TypeKind::Nil, "", "nil", "nil"},
      {TypeKind::Boolean, "", "boolean", "boolean?"},
      {TypeKind::Number, "", "number", "number?"},
      {TypeKind::String, "", "string", "string?"},
      {TypeKind::Table, "", "{[any]: any}", "{[any]: any}?"},
      {TypeKind::Function, "", "(...any) -> ...any", "((...any) -> ...any)?"},
      {TypeKind::Thread, "", "thread", "thread?"},
      {TypeKind::Vector, "", "vector", "vector?"},
      {TypeKind::Named, "Part", "Part", "Part?"},
      {TypeKind::Named, "Enum.KeyCode", "Enum.KeyCode", "Enum.KeyCode?"},
      {TypeKind::Named, "", "", ""},
      {TypeKind::Any, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ((InferredType{c.kind, false, c.name}).Annotation(), c.plain);
    EXPECT_EQ((InferredType{c.kind, true, c.name}).Annotation(), c.optional);
  }
}

TEST(InferredTypeAnnotation, EmptyValueMeansNothingKnown) {
  InferredType t;
  EXPECT_EQ(t.Kind, TypeKind::None);
  EXPECT_FALSE(t.Optional);
  EXPECT_EQ(t.Annotation(), "");
  EXPECT_EQ(t, InferredType{});
  EXPECT_NE(t, (InferredType{TypeKind::None, true, ""}));
}

}  // namespace
}  // namespace mordwyn::decompiler
