#include "decompiler/expr/constant_folding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "decompiler/expr/value.h"
#include "expr_test_values.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::call;
using exprtest::lit;
using exprtest::reg;

TEST(LiteralValue, PrecedenceFromShape) {
  struct Case {
    const char* text;
    int prec;
    bool expands;
  };
  // The outermost operator of the text decides: "-math.pi / 2" is a division at 6, although it
  // starts with a minus, while "-math.pi" alone is a unary minus at 7. Parentheses make an atom at
  // 9. The constructor call gets 10 and is the one row that expands.
  const Case cases[] = {
      {"math.pi * 2", 6, false},  {"-math.pi / 2", 6, false}, {"180 / math.pi", 6, false},
      {"-5", 7, false},           {"-math.pi", 7, false},     {"-0.0", 7, false},
      {"Vector3.new(0, 1, 0)", 10, true},                     {"(0/0)", 9, false},
      {"(-1/0)", 9, false},       {"5", 9, false},            {"\"s\"", 9, false},
      {"nil", 9, false},          {"math.pi", 9, false},
  };
  for (const Case& k : cases) {
    Value v = literalValue(k.text);
    EXPECT_EQ(v.prec, k.prec) << k.text;
    EXPECT_EQ(v.expands, k.expands) << k.text;
    EXPECT_TRUE(v.pure()) << k.text;
  }
}

TEST(LiteralTests, ConstantsNumbersStringsBoolsNil) {
  struct Case {
    Value v;
    bool constant;
    std::optional<double> number;
  };
  Value fn = newValue("function() end", 9);
  // The text is still "5", but an effect or a register read means the value is more than a
  // literal, so both tests must refuse it.
  Value withEffect = lit("5");
  withEffect.effects = {3};
  Value withReg = lit("5");
  withReg.regs = flow::maskBit(1);
  // Being constant is wider than being a number: math.pi, strings and malformed digits such as
  // "1e" pass the first test and give no number. "1e999" overflows to infinity and gives none
  // either. Precedence counts as well as text: "5" at 10 is not accepted as a constant.
  const Case cases[] = {
      {lit("math.pi * 2"), true, std::nullopt},
      {lit("-math.pi"), true, std::nullopt},
      {lit("math.pi"), true, std::nullopt},
      {lit("(0/0)"), true, std::nullopt},
      {lit("-7"), true, -7},
      {lit("1e+16"), true, 1e16},
      {lit("1e-05"), true, 1e-5},
      {lit("0.5"), true, 0.5},
      {lit("-0.0"), true, 0.0},
      {lit("\"x\""), true, std::nullopt},
      {lit("Vector3.new(1, 2, 3)"), false, std::nullopt},
      {newValue("a * b", 6), false, std::nullopt},
      {newValue("{}", 9), false, std::nullopt},
      {newValue("...", 9), false, std::nullopt},
      {fn, false, std::nullopt},
      {withEffect, false, std::nullopt},
      {withReg, false, std::nullopt},
      {newValue("5", 10), false, std::nullopt},
      {newValue("1e999", 9), true, std::nullopt},  // not finite
      {newValue("0x10", 9), true, std::nullopt},
      {newValue("1.", 9), true, 1.0},
      {newValue(".5", 9), true, 0.5},
      {newValue("1e", 9), true, std::nullopt},
      {newValue("-", 7), true, std::nullopt},
      {newValue("inf", 9), true, std::nullopt},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(isConstantValue(&k.v), k.constant) << k.v.text;
    // Doubles are compared with ==, for which 0.0 and -0.0 are equal, so the "-0.0" row does not
    // check the sign.
    EXPECT_EQ(parsePureNumber(&k.v), k.number) << k.v.text;
  }
  // A null pointer is allowed and simply answers no.
  EXPECT_FALSE(isConstantValue(nullptr));
  EXPECT_FALSE(parsePureNumber(nullptr));

  // The source text holds a backslash and a t; the result is the decoded string of three bytes.
  Value tab = lit("\"a\\tb\"");
  EXPECT_EQ(isPureString(&tab), std::optional<std::string>("a\tb"));
  Value quotedCall = lit("\"a\"");
  quotedCall.prec = 10;
  EXPECT_FALSE(isPureString(&quotedCall));
  EXPECT_FALSE(isPureString(nullptr));
  EXPECT_EQ(isPureBool(lit("true")), std::optional<bool>(true));
  EXPECT_EQ(isPureBool(lit("false")), std::optional<bool>(false));
  // A register that happens to be called "true" is not the literal, because it reads a register.
  EXPECT_EQ(isPureBool(reg("true", 1)), std::nullopt);
  EXPECT_EQ(isPureBool(lit("nil")), std::nullopt);
  EXPECT_TRUE(isPureNil(lit("nil")));
  EXPECT_FALSE(isPureNil(lit("false")));
  EXPECT_EQ(boolLiteralValue(true).text, "true");
  EXPECT_EQ(boolLiteralValue(false).prec, 9);
}

TEST(IsExactCleanFloat, ShortExactResultsOnly) {
  // Whole numbers pass up to but not including 1e15 in magnitude, however many digits they have.
  // Fractions must print exactly in at most 8 characters: 123456.7 has 8 and passes, 1234567.8 has
  // 9 and fails. Negative zero, NaN and the infinities are refused.
  const std::pair<double, bool> cases[] = {
      {0.0, true},
      {-0.0, false},
      {std::nan(""), false},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
      {42, true},
      {-7, true},
      {999999999999999.0, true},
      {1e15, false},
      {-1e15, false},
      {0.1, true},
      {-0.125, true},
      {123456.7, true},
      {1234567.8, false},
      {1.0 / 3, false},
      {0.25, true},
      {1e-7, false},
      {-1234.56, true},  // 8 characters, the sign included
      {-12345.67, false},
  };
  for (auto [x, want] : cases) EXPECT_EQ(isExactCleanFloat(x), want) << x;
}

std::string foldText(const char* op, const Value& a, const Value& b) {
  // Maps a refusal to a marker that no folded literal can equal, so one text column covers both
  // outcomes.
  auto f = tryFoldBinary(op, a, b);
  return f ? f->text.str() : "<none>";
}

TEST(TryFoldBinary, NumberRulesAndRefusals) {
  struct Case {
    const char* a;
    const char* op;
    const char* b;
    const char* want;
  };
  // Floor division rounds down, so -7 by 2 gives -4 and not -3. The remainder follows from it: -7
  // % 3 is -7 + 9 = 2, and 7 % -3 is 7 - 9 = -2. Exponents are limited to 32 in either direction,
  // even where the result would be exact, as with 1 ^ -33.
  const Case cases[] = {
      {"2", "*", "3", "6"},
      {"2", "+", "3", "5"},
      {"2", "-", "3", "-1"},
      {"1", "/", "4", "0.25"},
      {"1", "/", "3", "<none>"},  // not clean
      {"1", "/", "0", "<none>"},  // division by zero
      {"0", "/", "0", "<none>"},
      {"5", "%", "0", "<none>"},
      {"5", "//", "0", "<none>"},
      {"7", "//", "2", "3"},
      {"-7", "//", "2", "-4"},
      {"-7", "%", "3", "2"},  // the sign of the divisor
      {"7", "%", "-3", "-2"},
      {"5.5", "%", "2", "1.5"},
      {"2", "^", "10", "1024"},
      {"2", "^", "-1", "0.5"},
      {"2", "^", "32", "4294967296"},
      {"2", "^", "33", "<none>"},  // exponent too large
      {"1", "^", "-33", "<none>"},
      {"10", "^", "15", "<none>"},  // 1e15 is not below 1e15
      {"10", "^", "14", "100000000000000"},
      {"0.1", "+", "0.2", "<none>"},  // 0.30000000000000004
      {"1e+300", "*", "1e+300", "<none>"},
      {"-1", "*", "0", "<none>"},  // negative zero
      {"1", "<", "2", "true"},
      {"2", "<=", "1", "false"},
      {"2", ">", "1", "true"},
      {"2", ">=", "3", "false"},
      {"2", "==", "2.0", "true"},
      {"2", "~=", "2", "false"},
      {"1", "..", "2", "<none>"},
      {"1", "and", "2", "<none>"},
      {"1", "or", "2", "<none>"},
      {"math.pi", "*", "2", "<none>"},  // a constant but not a number
      {"(0/0)", "+", "1", "<none>"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(foldText(k.op, lit(k.a), lit(k.b)), k.want) << k.a << " " << k.op << " " << k.b;
  }
  auto six = tryFoldBinary("*", lit("2"), lit("3"));
  ASSERT_TRUE(six);
  // The result is classified afresh from its own text: 6 is an atom at 9, while -1 is a unary
  // minus at 7, which "^" would bind tighter than.
  EXPECT_EQ(six->prec, 9);
  EXPECT_EQ(tryFoldBinary("-", lit("2"), lit("3"))->prec, 7);
}

TEST(TryFoldBinary, BooleansStringsAndLogic) {
  Value s1 = lit("\"ab\""), s2 = lit("\"ab\""), s3 = lit("\"b\"");
  Value x = lit("5");
  Value f = call("f()", 3);
  struct Case {
    Value a;
    const char* op;
    Value b;
    const char* want;
  };
  // Equality folds only between two booleans, two numbers or two strings; nil and mixed types are
  // left alone. Logic needs true, false or nil on the left and yields an operand unchanged, so nil
  // "and" 5 gives nil, not false. A string on the left is refused although it is truthy, and so is
  // an operand with effects.
  const Case cases[] = {
      {lit("true"), "==", lit("true"), "true"},
      {lit("true"), "~=", lit("false"), "true"},
      {lit("false"), "==", lit("true"), "false"},
      {lit("true"), "<", lit("false"), "<none>"},
      {s1, "==", s2, "true"},
      {s1, "~=", s2, "false"},
      {s1, "==", s3, "false"},
      {s1, "<", s3, "<none>"},  // no ordering of strings
      {s1, "..", s3, "<none>"},
      {lit("nil"), "==", lit("nil"), "<none>"},
      {lit("1"), "==", lit("nil"), "<none>"},
      {lit("1"), "==", s1, "<none>"},
      {lit("true"), "and", x, "5"},
      {lit("false"), "and", x, "false"},
      {lit("nil"), "and", x, "nil"},
      {lit("false"), "or", x, "5"},
      {lit("nil"), "or", x, "5"},
      {lit("true"), "or", x, "true"},
      {x, "and", lit("true"), "<none>"},
      {s1, "or", x, "<none>"},
      {lit("true"), "and", f, "<none>"},  // the right operand is not pure
      {f, "or", lit("true"), "<none>"},
  };
  for (const Case& k : cases) EXPECT_EQ(foldText(k.op, k.a, k.b), k.want) << k.a.text << " " << k.op << " " << k.b.text;

  // "true and x" gives x itself, with everything it carries.
  Value withLines = lit("\"s\"");
  withLines.stampLine(4);
  auto same = tryFoldBinary("and", lit("true"), withLines);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->startLine, 4);
}

TEST(TryFoldUnary, RulesAndRefusals) {
  struct Case {
    const char* op;
    Value v;
    const char* want;
  };
  // Its text is a plain string literal, so only the recorded effect can make the length fold
  // refuse it.
  Value effect = lit("\"abc\"");
  effect.effects = {1};
  // Negation applies the same length limit to its result: "-12345.5" has 8 characters and passes.
  // The length operator counts decoded bytes, so two escapes give 2. For "not", only false and nil
  // are falsy, hence 0 and the empty string give false. math.pi is constant but not a known
  // number, so it is refused.
  const Case cases[] = {
      {"-", lit("-5"), "5"},
      {"-", lit("5"), "-5"},
      {"-", lit("0"), "<none>"},  // negating zero would give -0
      {"-", lit("-0.0"), "<none>"},
      {"-", lit("1234567.5"), "<none>"},  // -1234567.5 is 10 characters
      {"-", lit("123456.5"), "<none>"},  // -123456.5 is 9 characters
      {"-", lit("12345.5"), "-12345.5"},
      {"-", lit("math.pi"), "<none>"},
      {"-", lit("\"5\""), "<none>"},
      {"#", lit("\"abc\""), "3"},
      {"#", lit("\"\\000\\255\""), "2"},
      {"#", lit("\"\""), "0"},
      {"#", effect, "<none>"},
      {"#", lit("5"), "<none>"},
      {"not", lit("true"), "false"},
      {"not", lit("false"), "true"},
      {"not", lit("nil"), "true"},
      {"not", lit("0"), "false"},
      {"not", lit("\"\""), "false"},
      {"not", lit("math.pi"), "<none>"},
      {"not", reg("x", 1), "<none>"},
      {"!", lit("true"), "<none>"},
  };
  for (const Case& k : cases) {
    auto f = tryFoldUnary(k.op, k.v);
    EXPECT_EQ(f ? f->text.str() : "<none>", k.want) << k.op << " " << k.v.text;
    if (f) {
      EXPECT_TRUE(f->pure());
    }
  }
  // Through the operator operations, the extra effects go with the literal operands.
  Value folded = unaryExpr("-", lit("-5"), {9});
  EXPECT_EQ(folded.text, "5");
  EXPECT_TRUE(folded.effects.empty());
  // Where the fold refuses, the builder falls back to writing the operator before the operand's
  // text.
  EXPECT_EQ(unaryExpr("-", lit("0"), {}).text, "-0");
  EXPECT_EQ(binaryExpr("+", lit("2"), lit("3"), {9}).text, "5");
  EXPECT_TRUE(binaryExpr("+", lit("2"), lit("3"), {9}).effects.empty());
}

TEST(FoldConcatParts, MergesWhileShort) {
  auto quoted = [](std::size_t n) { return lit("\"" + std::string(n, 'x') + "\""); };
  auto texts = [](const std::vector<Value>& vs) {
    std::vector<std::size_t> sizes;
    // The 999 marks a part that is not a plain string; no string used below is that long.
    for (const Value& v : vs) sizes.push_back(isPureString(&v) ? isPureString(&v)->size() : 999);
    return sizes;
  };
  using Sizes = std::vector<std::size_t>;
  // The limit is 128 bytes for a merged string. 100 + 20 fits, but adding the next 20 would make
  // 140, so that part starts anew.
  EXPECT_EQ(texts(foldConcatParts(std::vector<Value>{quoted(100), quoted(20), quoted(20)})), (Sizes{120, 20}));
  EXPECT_EQ(texts(foldConcatParts(std::vector<Value>{quoted(64), quoted(64)})), (Sizes{128}));
  // 64 + 65 is 129, one over the limit, so both parts stay whole instead of being filled up to
  // 128.
  EXPECT_EQ(texts(foldConcatParts(std::vector<Value>{quoted(64), quoted(65)})), (Sizes{64, 65}));
  // The first three stand before a register and keep their sizes; after it, 4 and 5 merge into 9.
  EXPECT_EQ(texts(foldConcatParts(std::vector<Value>{quoted(1), quoted(2), quoted(3), reg("x", 1), quoted(4), quoted(5)})),
            (Sizes{1, 2, 3, 999, 9}));
  // The limit stops merging only; a single longer string is not split.
  EXPECT_EQ(texts(foldConcatParts(std::vector<Value>{quoted(200)})), (Sizes{200}));

  // Merged parts are written by the literal writer and carry no lines.
  Value a = lit("\"a\\\"\"");
  a.stampLine(3);
  // Both parts are decoded, joined and escaped again, so the quote, the newline and byte 255 must
  // come back as the same escapes.
  std::vector<Value> merged = foldConcatParts(std::vector<Value>{a, lit("\"\\n\\255\"")});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].text, "\"a\\\"\\n\\255\"");
  EXPECT_EQ(merged[0].startLine, 0);
  // A non-literal or impure string is never merged.
  Value impure = lit("\"b\"");
  impure.effects = {1};
  EXPECT_EQ(foldConcatParts(std::vector<Value>{lit("\"a\""), impure}).size(), 2u);
  // The second text begins and ends with a quote but is a whole expression, so checking the outer
  // quotes alone would be wrong.
  EXPECT_EQ(foldConcatParts(std::vector<Value>{lit("\"a\""), lit("\"a\" .. \"b\"")}).size(), 2u);
}

// A chain groups from the right: in "a" .. "b" .. x the metamethod of x gets
// "b" alone. Literals merge only where nothing but literals follows them.
TEST(FoldConcatParts, MergesOnlyTheTrailingLiterals) {
  struct Case {
    std::vector<Value> parts;
    std::string want;
  };
  // The tail is found from the right and stops at the first part that is not a string or number:
  // with f() before 1, the tail is just 1, and "a" and "b" stay apart. A number inside the tail is
  // not merged itself and splits the strings around it, which gives "ab", 1 and "c".
  const Case cases[] = {
      {{lit("\"a\""), lit("\"b\""), reg("x", 1)}, "\"a\" | \"b\" | x"},
      {{reg("x", 1), lit("\"a\""), lit("\"b\"")}, "x | \"ab\""},
      {{lit("\"a\""), lit("\"b\""), reg("x", 1), lit("\"c\""), lit("\"d\"")}, "\"a\" | \"b\" | x | \"cd\""},
      // Numbers are joined without metamethods too, so they keep the tail open.
      {{lit("\"a\""), lit("\"b\""), lit("1"), lit("\"c\"")}, "\"ab\" | 1 | \"c\""},
      {{lit("\"a\""), lit("\"b\""), call("f()", 2), lit("1")}, "\"a\" | \"b\" | f() | 1"},
      // A literal that the VM cannot join by itself ends the tail.
      {{lit("\"a\""), lit("\"b\""), lit("nil")}, "\"a\" | \"b\" | nil"},
  };
  for (const Case& k : cases) {
    std::string got;
    // The bar shows the part borders, which joining with ".." would hide.
    for (const Value& v : foldConcatParts(k.parts)) got += (got.empty() ? "" : " | ") + v.text.str();
    EXPECT_EQ(got, k.want);
  }
  // The expression builder must keep to the same rule: writing "ab" .. x would hand a metamethod
  // of x a different string.
  EXPECT_EQ(concatExpr(std::vector<Value>{lit("\"a\""), lit("\"b\""), reg("x", 1)}, {}).text, "\"a\" .. \"b\" .. x");
}

}  // namespace
}  // namespace mordwyn::decompiler::expr
