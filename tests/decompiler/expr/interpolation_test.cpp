/*
 * Runs tables of source literals through unquoteLuaBytes, and tables of format literals with
 * argument values through tryFormatInterpolation. Both answer with an optional, so a std::nullopt
 * in a row means the input must be refused outright, not converted in part. The literal reader is
 * also checked against quoteBytes, whose output it has to turn back into the same bytes.
 */
#include "decompiler/expr/interpolation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/bytecode/literal_text.h"
#include "expr_test_values.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::call;
using exprtest::lit;
using exprtest::reg;

TEST(UnquoteLuaBytes, EscapeSet) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // The row with four decimal escapes gives its expected string a length of 4, because its first
  // byte is zero and a plain C string would end there; the bytes are 0, 9, 65 and 255. Three
  // digits may not exceed 255, so \255 is read and \256 is refused.
  const Case cases[] = {
      {R"("")", std::string()},
      {R"("abc")", std::string("abc")},
      {R"("it's")", std::string("it's")},
      {R"("\"\'\\")", std::string("\"'\\")},
      {R"("\a\b\f\n\r\t\v")", std::string("\a\b\f\n\r\t\v")},
      {R"("\000\009\065\255")", std::string("\0\t" "A\xff", 4)},
      {R"("\0651")", std::string("A1")},  // exactly three digits are read
      {R"("\256")", std::nullopt},
      {R"("\999")", std::nullopt},
      {R"("\x41")", std::nullopt},
      {R"("\z")", std::nullopt},
      {R"("\u{41}")", std::nullopt},
      {R"("\q")", std::nullopt},
      {R"("\7")", std::nullopt},   // one or two digits before the closing quote
      {R"("\65")", std::nullopt},
      {R"("a\")", std::nullopt},   // a backslash right before the closing quote
      {"\"\\\n\"", std::nullopt},  // no line continuation
      {R"(")", std::nullopt},
      {R"('a')", std::nullopt},
      {R"("a)", std::nullopt},
      {R"(a")", std::nullopt},
      {"", std::nullopt},
      // A bare double quote inside: several literals joined, never one.
      {R"("a" .. x .. "b")", std::nullopt},
      {R"("a"")", std::nullopt},
      {R"("""")", std::nullopt},
      {"\"tab\there\"", std::string("tab\there")},  // raw bytes other than the quote are copied
  };
  for (const Case& k : cases) EXPECT_EQ(unquoteLuaBytes(k.text), k.want) << k.text;
}

TEST(UnquoteLuaBytes, ReadsBackEveryByteTheLiteralWriterWrites) {
  std::string all;
  // The counter is an int because a char cannot reach 256, so the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const std::string& bytes : {all, std::string("a\"b\\"), std::string(), std::string("\xc3\xa9")})
    EXPECT_EQ(unquoteLuaBytes(bytecode::quoteBytes(bytes)), bytes);
}

std::optional<std::string> interp(const std::string& fmt, std::vector<Value> args) {
  return tryFormatInterpolation(lit(fmt), args);
}

TEST(TryFormatInterpolation, Rules) {
  Value name = reg("name", 1), count = reg("count", 2);
  struct Case {
    std::string fmt;
    std::vector<Value> args;
    std::optional<std::string> want;
  };
  // This text starts with a brace, so the expected result has a space inside the interpolation
  // braces: Luau rejects a doubled opening brace in a backtick string.
  Value table = newValue("{1, 2}", 9);
  Value multi = reg("f()", 3);
  // A call's text is accepted elsewhere in the table, so the multi mark is what makes the row with
  // this argument a refusal.
  multi.multi = true;
  Value twoLines = newValue("{\n    a = 1,\n}", 9);
  const Case cases[] = {
      {R"("%* has %* items")", {name, count}, "`{name} has {count} items`"},
      {R"("100%% done: %*")", {name}, "`100% done: {name}`"},
      {R"("%*")", {table}, "`{ {1, 2} }`"},
      {R"("a`b{c}d\\e %*")", {name}, R"(`a\`b\{c}d\\e {name}`)"},
      {R"("'q' \"dq\" %*")", {name}, R"(`'q' "dq" {name}`)"},
      {R"("\t\n\r%*")", {name}, R"(`\t\n\r{name}`)"},
      {R"("%*%*")", {binaryExpr("+", name, count, {}), call("f(x)", 4)}, "`{name + count}{f(x)}`"},
      // Refusals.
      {R"("%d")", {name}, std::nullopt},
      {R"("%s")", {name}, std::nullopt},
      {R"("%* and %*")", {name}, std::nullopt},    // more directives than arguments
      {R"("%*")", {name, count}, std::nullopt},    // more arguments than directives
      {R"("no directives")", {name}, std::nullopt},
      {R"("%* 50%")", {name}, std::nullopt},       // "%" as the last byte
      {R"("%*\233")", {name}, std::nullopt},       // a byte above 127
      {R"("%*\127")", {name}, std::nullopt},
      {R"("%*\001")", {name}, std::nullopt},
      {R"("%*")", {multi}, std::nullopt},
      {R"("%*")", {twoLines}, std::nullopt},
      {R"("%*")", {}, std::nullopt},
      {R"('%*')", {name}, std::nullopt},
      {R"("%*" .. "%*")", {name, count}, std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(interp(k.fmt, k.args), k.want) << k.fmt;

  // The format must be an effect-free literal that reads no register.
  Value fmt = lit(R"("%*")");
  // The table accepts a format with this same text; the register in the mask is the difference
  // that must cause the refusal.
  fmt.regs = flow::maskBit(1);
  EXPECT_EQ(tryFormatInterpolation(fmt, std::vector<Value>{name}), std::nullopt);
  fmt = lit(R"("%*")");
  fmt.effects = {2};
  EXPECT_EQ(tryFormatInterpolation(fmt, std::vector<Value>{name}), std::nullopt);
}

}  // namespace
}  // namespace mordwyn::decompiler::expr
