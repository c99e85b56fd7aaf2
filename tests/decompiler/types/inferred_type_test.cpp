/*
 * Checks a small type value in three directions: written out as a Luau annotation, read back from
 * annotation text, and joined with another value. The tables fix the text of each kind first, then
 * the parser's answers, and a round trip ties the two together. Text the parser does not recognise
 * becomes Any, and Any itself is written as no annotation, so an unsupported type is dropped and
 * not misreported.
 */
#include "decompiler/types/inferred_type.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler::types {
namespace {

TEST(InferredTypeAnnotation, TextPerKindAndOptional) {
  struct Case {
    TypeKind kind;
    const char* name;
    const char* plain;
    const char* optional;
  };
  // An optional function needs the outer parentheses, because a question mark put straight after
  // the arrow form would belong to its return type. Kinds with nothing to say, including Named
  // with an empty name, stay empty when optional and never become a lone "?".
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
    EXPECT_EQ((InferredType{c.kind, false, c.name}).annotation(), c.plain);
    EXPECT_EQ((InferredType{c.kind, true, c.name}).annotation(), c.optional);
  }
}

TEST(InferredTypeAnnotation, EmptyValueMeansNothingKnown) {
  InferredType t;
  EXPECT_EQ(t.kind, TypeKind::None);
  EXPECT_FALSE(t.optional);
  EXPECT_EQ(t.annotation(), "");
  EXPECT_EQ(t, InferredType{});
  // Equality also compares the optional flag, even where both values are written as the same empty
  // text.
  EXPECT_NE(t, (InferredType{TypeKind::None, true, ""}));
}


InferredType t(TypeKind kind, bool optional = false, const char* name = "") { return InferredType{kind, optional, name}; }

TEST(ParseAnnotationType, StepsInOrder) {
  struct Case {
    const char* text;
    InferredType want;
  };
  const Case cases[] = {
      // Empty, any and unknown are decided on the whole text.
      {"", t(TypeKind::Any)},
      {"   ", t(TypeKind::Any)},
      {"any", t(TypeKind::Any)},
      {" unknown ", t(TypeKind::Any)},
      {"\t\u00a0any\u3000", t(TypeKind::Any)},
      {"any?", t(TypeKind::Named, true, "any")},
      {"unknown?", t(TypeKind::Named, true, "unknown")},
      // nil is never optional.
      {"nil", t(TypeKind::Nil)},
      {"nil?", t(TypeKind::Nil)},
      {"boolean", t(TypeKind::Boolean)},
      {"number?", t(TypeKind::Number, true)},
      {"string", t(TypeKind::String)},
      {"table", t(TypeKind::Table)},
      {"{[any]: any}?", t(TypeKind::Table, true)},
      {"{ [any]: any }", t(TypeKind::Any)},
      {"(...any) -> ...any", t(TypeKind::Function)},
      {"((...any) -> ...any)?", t(TypeKind::Function, true)},
      {"(number) -> string", t(TypeKind::Any)},
      {"thread", t(TypeKind::Thread)},
      {"vector", t(TypeKind::Vector)},
      {"Vector3", t(TypeKind::Named, false, "Vector3")},
      // One pair of parentheses goes, and only with a question mark.
      {"(Part)?", t(TypeKind::Named, true, "Part")},
      {"(Part)", t(TypeKind::Any)},
      {"((Part))?", t(TypeKind::Any)},
      {"( Part)?", t(TypeKind::Any)},
      {"Part??", t(TypeKind::Any)},
      {"number ?", t(TypeKind::Any)},
      {"Enum.KeyCode", t(TypeKind::Named, false, "Enum.KeyCode")},
      {"Enum.KeyCode?", t(TypeKind::Named, true, "Enum.KeyCode")},
      {"Enum.", t(TypeKind::Any)},
      {"Enum.end", t(TypeKind::Any)},
      {"Enum.Key.Code", t(TypeKind::Any)},
      {"Enum.1", t(TypeKind::Any)},
      {"Game.Workspace", t(TypeKind::Any)},
      {"end", t(TypeKind::Any)},
      {"function", t(TypeKind::Any)},
      {"buffer", t(TypeKind::Named, false, "buffer")},
      {"Part | Model", t(TypeKind::Any)},
      {"{ Instance }", t(TypeKind::Any)},
      {"Array<number>", t(TypeKind::Any)},
      {"Teil\u00e9", t(TypeKind::Any)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseAnnotationType(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(ParseAnnotationType, ReadsBackWhatAnnotationWrites) {
  // Walks the enumerators by value, so the round trip depends on Boolean and Vector enclosing the
  // kinds meant here. Nil could not take part: its optional form is written "nil" and reads back
  // as not optional.
  for (int k = static_cast<int>(TypeKind::Boolean); k <= static_cast<int>(TypeKind::Vector); ++k) {
    for (bool optional : {false, true}) {
      InferredType t{static_cast<TypeKind>(k), optional, ""};
      EXPECT_EQ(parseAnnotationType(t.annotation()), t) << t.annotation();
    }
  }
  for (const char* name : {"Part", "Enum.KeyCode", "buffer", "_x1"}) {
    for (bool optional : {false, true}) {
      InferredType t{TypeKind::Named, optional, name};
      EXPECT_EQ(parseAnnotationType(t.annotation()), t) << t.annotation();
    }
  }
  // A named type called after a fixed word reads back as that kind.
  EXPECT_EQ(parseAnnotationType(t(TypeKind::Named, false, "boolean").annotation()), t(TypeKind::Boolean));
  // Goes the other way, from text to value to text, for the word that is Any alone but a name once
  // optional.
  EXPECT_EQ(parseAnnotationType("any?").annotation(), "any?");
}

// Joining finds one type that covers both values, for example where two assignments meet. Nil adds
// the optional flag to the other side, so nil with string gives string?, and two different kinds
// give any.
TEST(InferredTypeJoin, RulesInOrder) {
  const InferredType none = t(TypeKind::None), nil = t(TypeKind::Nil), any = t(TypeKind::Any);
  const InferredType number = t(TypeKind::Number), optNumber = t(TypeKind::Number, true);
  const InferredType str = t(TypeKind::String), optStr = t(TypeKind::String, true);
  const InferredType part = t(TypeKind::Named, false, "Part"), optPart = t(TypeKind::Named, true, "Part");
  const InferredType model = t(TypeKind::Named, false, "Model");
  // An optional none stays as it is beside none: rule 1 hands b back unchanged.
  const InferredType odd = t(TypeKind::None, true);
  struct Case {
    InferredType a, b, want;
  };
  // The order of the rules shows where two could apply: none gives way before anything else, and
  // any is decided before nil, so an optional any joined with nil is plain any and not optional.
  // Two different names also give any, with no search for a shared base class: Part with Model is
  // any.
  const Case cases[] = {
      {none, none, none},
      {none, any, any},
      {any, none, any},
      {none, optPart, optPart},
      {optPart, none, optPart},
      {none, odd, odd},
      {any, number, any},
      {number, any, any},
      {t(TypeKind::Any, true), nil, any},
      {nil, nil, nil},
      {nil, str, optStr},
      {str, nil, optStr},
      {nil, part, optPart},
      {optNumber, number, optNumber},
      {number, optNumber, optNumber},
      {number, number, number},
      {part, optPart, optPart},
      {part, model, any},
      {t(TypeKind::Table), t(TypeKind::Function), any},
      {number, str, any},
  };
  for (const Case& c : cases) {
    // None and any both have empty annotations, so their rows show blanks here; the failure
    // message of the comparison tells them apart.
    SCOPED_TRACE(c.a.annotation() + " join " + c.b.annotation());
    EXPECT_EQ(c.a.join(c.b), c.want);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::types
