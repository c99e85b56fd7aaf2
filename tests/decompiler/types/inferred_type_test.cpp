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


InferredType T(TypeKind kind, bool optional = false, const char* name = "") { return InferredType{kind, optional, name}; }

TEST(ParseAnnotationType, StepsInOrder) {
  struct Case {
    const char* text;
    InferredType want;
  };
  const Case cases[] = {
      // Empty, any and unknown are decided on the whole text.
      {"", T(TypeKind::Any)},
      {"   ", T(TypeKind::Any)},
      {"any", T(TypeKind::Any)},
      {" unknown ", T(TypeKind::Any)},
      {"\t\u00a0any\u3000", T(TypeKind::Any)},
      {"any?", T(TypeKind::Named, true, "any")},
      {"unknown?", T(TypeKind::Named, true, "unknown")},
      // nil is never optional.
      {"nil", T(TypeKind::Nil)},
      {"nil?", T(TypeKind::Nil)},
      {"boolean", T(TypeKind::Boolean)},
      {"number?", T(TypeKind::Number, true)},
      {"string", T(TypeKind::String)},
      {"table", T(TypeKind::Table)},
      {"{[any]: any}?", T(TypeKind::Table, true)},
      {"{ [any]: any }", T(TypeKind::Any)},
      {"(...any) -> ...any", T(TypeKind::Function)},
      {"((...any) -> ...any)?", T(TypeKind::Function, true)},
      {"(number) -> string", T(TypeKind::Any)},
      {"thread", T(TypeKind::Thread)},
      {"vector", T(TypeKind::Vector)},
      {"Vector3", T(TypeKind::Named, false, "Vector3")},
      // One pair of parentheses goes, and only with a question mark.
      {"(Part)?", T(TypeKind::Named, true, "Part")},
      {"(Part)", T(TypeKind::Any)},
      {"((Part))?", T(TypeKind::Any)},
      {"( Part)?", T(TypeKind::Any)},
      {"Part??", T(TypeKind::Any)},
      {"number ?", T(TypeKind::Any)},
      {"Enum.KeyCode", T(TypeKind::Named, false, "Enum.KeyCode")},
      {"Enum.KeyCode?", T(TypeKind::Named, true, "Enum.KeyCode")},
      {"Enum.", T(TypeKind::Any)},
      {"Enum.end", T(TypeKind::Any)},
      {"Enum.Key.Code", T(TypeKind::Any)},
      {"Enum.1", T(TypeKind::Any)},
      {"Game.Workspace", T(TypeKind::Any)},
      {"end", T(TypeKind::Any)},
      {"function", T(TypeKind::Any)},
      {"buffer", T(TypeKind::Named, false, "buffer")},
      {"Part | Model", T(TypeKind::Any)},
      {"{ Instance }", T(TypeKind::Any)},
      {"Array<number>", T(TypeKind::Any)},
      {"Teil\u00e9", T(TypeKind::Any)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseAnnotationType(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(ParseAnnotationType, ReadsBackWhatAnnotationWrites) {
  for (int k = static_cast<int>(TypeKind::Boolean); k <= static_cast<int>(TypeKind::Vector); ++k) {
    for (bool optional : {false, true}) {
      InferredType t{static_cast<TypeKind>(k), optional, ""};
      EXPECT_EQ(parseAnnotationType(t.Annotation()), t) << t.Annotation();
    }
  }
  for (const char* name : {"Part", "Enum.KeyCode", "buffer", "_x1"}) {
    for (bool optional : {false, true}) {
      InferredType t{TypeKind::Named, optional, name};
      EXPECT_EQ(parseAnnotationType(t.Annotation()), t) << t.Annotation();
    }
  }
  // A named type called after a fixed word reads back as that kind.
  EXPECT_EQ(parseAnnotationType(T(TypeKind::Named, false, "boolean").Annotation()), T(TypeKind::Boolean));
  EXPECT_EQ(parseAnnotationType("any?").Annotation(), "any?");
}

TEST(InferredTypeJoin, RulesInOrder) {
  const InferredType none = T(TypeKind::None), nil = T(TypeKind::Nil), any = T(TypeKind::Any);
  const InferredType number = T(TypeKind::Number), optNumber = T(TypeKind::Number, true);
  const InferredType str = T(TypeKind::String), optStr = T(TypeKind::String, true);
  const InferredType part = T(TypeKind::Named, false, "Part"), optPart = T(TypeKind::Named, true, "Part");
  const InferredType model = T(TypeKind::Named, false, "Model");
  // An optional none stays as it is beside none: rule 1 hands b back unchanged.
  const InferredType odd = T(TypeKind::None, true);
  struct Case {
    InferredType a, b, want;
  };
  const Case cases[] = {
      {none, none, none},
      {none, any, any},
      {any, none, any},
      {none, optPart, optPart},
      {optPart, none, optPart},
      {none, odd, odd},
      {any, number, any},
      {number, any, any},
      {T(TypeKind::Any, true), nil, any},
      {nil, nil, nil},
      {nil, str, optStr},
      {str, nil, optStr},
      {nil, part, optPart},
      {optNumber, number, optNumber},
      {number, optNumber, optNumber},
      {number, number, number},
      {part, optPart, optPart},
      {part, model, any},
      {T(TypeKind::Table), T(TypeKind::Function), any},
      {number, str, any},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.Annotation() + " join " + c.b.Annotation());
    EXPECT_EQ(c.a.Join(c.b), c.want);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler
