/*
 * Checks that numberLiteral writes a double as Luau text that gives back the same value. Fixed
 * tables cover the layout rules and the forms based on math.pi. A randomized test then compares
 * the output with a separately built shortest text and parses it back, comparing bits so that even
 * a one-step rounding error shows.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "decompiler/bytecode/literal_text.h"

namespace mordwyn::decompiler::bytecode {
namespace {

// Builds a double from its exact bits, for values where a decimal literal would hide which
// neighbour is meant.
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

TEST(NumberLiteralTest, Rules) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of the layout borders. Whole numbers below 1e15 have no point,
  // those from 1e15 up to 1e16 end in ".0", and magnitudes below 1e-4 or from 1e16 use an
  // exponent. Both signs of NaN give the same text.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0.0"},
      {42, "42"},
      {-7, "-7"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {1e-4, "0.0001"},
      {-1e-4, "-0.0001"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {999999999999999.0, "999999999999999"},
      {-999999999999999.0, "-999999999999999"},
      {1e15, "1000000000000000.0"},
      {-1e15, "-1000000000000000.0"},
      {1234567890123456.5, "1234567890123456.5"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1e-5, "1e-05"},
      {9.99e-5, "9.99e-05"},
      {1.5e300, "1.5e+300"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "(1/0)"},
      {-std::numeric_limits<double>::infinity(), "(-1/0)"},
      {std::numeric_limits<double>::quiet_NaN(), "(0/0)"},
      {-std::numeric_limits<double>::quiet_NaN(), "(0/0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberLiteral(c.value), c.text) << c.text;
}

TEST(NumberLiteralTest, PiForms) {
  const double pi = 3.14159265358979323846;
  EXPECT_EQ(numberLiteral(pi), "math.pi");
  EXPECT_EQ(numberLiteral(-pi), "-math.pi");
  EXPECT_EQ(numberLiteral(pi * 2), "math.pi * 2");
  // Unary minus binds tighter than the multiplication in Luau, so the text means (-math.pi) * 2,
  // which is the same double.
  EXPECT_EQ(numberLiteral(-pi * 2), "-math.pi * 2");
  EXPECT_EQ(numberLiteral(pi * 4), "math.pi * 4");
  EXPECT_EQ(numberLiteral(pi / 2), "math.pi / 2");
  EXPECT_EQ(numberLiteral(-pi / 2), "-math.pi / 2");
  EXPECT_EQ(numberLiteral(pi / 4), "math.pi / 4");
  EXPECT_EQ(numberLiteral(-pi / 4), "-math.pi / 4");
  EXPECT_EQ(numberLiteral(pi / 180), "math.pi / 180");
  EXPECT_EQ(numberLiteral(-pi / 180), "-math.pi / 180");
  EXPECT_EQ(numberLiteral(180 / pi), "180 / math.pi");
  EXPECT_EQ(numberLiteral(-180 / pi), "-180 / math.pi");
  // Only the exact bits match: a neighbour prints as a number.
  EXPECT_EQ(numberLiteral(std::nextafter(pi, 4.0)), "3.1415926535897936");
  EXPECT_EQ(numberLiteral(3.14159), "3.14159");
}

TEST(NumberLiteralTest, PiThirdsAndSixthsPrintAsNumbers) {
  // "math.pi / 3" evaluates to the double quotient (…7365); the correctly
  // rounded value (…7366) must not be written that way, or the constant
  // would change. Both print as plain decimals.
  const double pi = 3.14159265358979323846;
  // Pins the quotient's bits first, since the cases below depend on it being one step under the
  // value ending in 7366.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(pi / 3), 0x3FF0C152382D7365u);
  EXPECT_EQ(numberLiteral(pi / 3), "1.0471975511965976");
  EXPECT_EQ(numberLiteral(fromBits(0x3FF0C152382D7366)), "1.0471975511965979");
  EXPECT_EQ(numberLiteral(fromBits(0xBFF0C152382D7366)), "-1.0471975511965979");
  // The exponent field is one lower than in the case above, which halves the value; a leading B in
  // place of 3 sets the sign bit.
  EXPECT_EQ(numberLiteral(fromBits(0x3FE0C152382D7366)), "0.5235987755982989");
  EXPECT_EQ(numberLiteral(fromBits(0xBFE0C152382D7366)), "-0.5235987755982989");
  EXPECT_EQ(numberLiteral(pi / 6), "0.5235987755982988");
  EXPECT_EQ(numberLiteral(-pi / 6), "-0.5235987755982988");
}

// Shortest round-trip text built independently of std::to_chars: the fewest
// %.*e digits that strtod reads back to the same double, laid out by the rules.
std::string referenceLiteral(double x) {
  char buf[64];
  int precision = 1;
  // Seventeen significant digits are enough for any finite double, so the loop ends with a text
  // that reads back. The format counts digits after the point, hence precision - 1: 0.5 succeeds
  // at once as "5e-01".
  for (; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, x);
    if (std::strtod(buf, nullptr) == x) break;
  }
  const std::string sci = buf;
  const double mag = std::fabs(x);
  if (!(mag >= 1e-4 && mag < 1e16)) return sci;  // printf's exponent form already has sign and two digits
  // Positional layout from the digits and the decimal exponent.
  const bool negative = sci[0] == '-';
  const size_t epos = sci.find('e');
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < epos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  const int exp10 = std::atoi(sci.c_str() + epos + 1);
  std::string out = negative ? "-" : "";
  if (exp10 < 0) {
    // For 0.00123 the digits are "123" and the exponent is -3, so two zeros go in between and the
    // result is "0.00123".
    out += "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
  } else if (static_cast<size_t>(exp10) + 1 >= digits.size()) {
    // All digits lie before the point. 2e15 has the single digit "2" and exponent 15, so fifteen
    // zeros and ".0" follow.
    out += digits + std::string(static_cast<size_t>(exp10) + 1 - digits.size(), '0') + ".0";
  } else {
    // The point falls inside the digits: "123456" with exponent 2 splits after three digits into
    // "123.456".
    out += digits.substr(0, static_cast<size_t>(exp10) + 1) + "." + digits.substr(static_cast<size_t>(exp10) + 1);
  }
  return out;
}

void checkAgainstReference(double x) {
  // Zeros, infinities and NaN have fixed spellings that the Rules test covers.
  if (std::isnan(x) || std::isinf(x) || x == 0) return;
  const std::string text = numberLiteral(x);
  // The pi forms are expressions, which from_chars cannot read back as one number.
  if (text.find("math.pi") != std::string::npos) return;
  // Whole numbers this small are exact in a double, so "%.0f" prints every digit without rounding.
  if (std::trunc(x) == x && std::fabs(x) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    ASSERT_EQ(text, buf);
  } else {
    ASSERT_EQ(text, referenceLiteral(x)) << std::hexfloat << x;
  }
  double back = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
  ASSERT_EQ(r.ec, std::errc()) << text;
  // from_chars stops at the first character it cannot use, so the end pointer shows whether the
  // whole text was read.
  ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
  ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << text;
}

TEST(NumberLiteralTest, RandomDoublesMatchIndependentShortestTextAndReadBack) {
  // The fixed seed repeats the same engine output on every run, so a failure can be reproduced.
  std::mt19937_64 rng(20261215);
  std::uniform_int_distribution<int> exp10(-6, 18);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 50000; ++i) {
    // Random bit patterns cover every exponent; scaled values cover the
    // positional range and its borders; rounded ones have few digits.
    checkAgainstReference(fromBits(rng()));
    const double scaled = unit(rng) * std::pow(10.0, exp10(rng));
    checkAgainstReference(scaled);
    checkAgainstReference(std::round(scaled * 1000) / 1000);
    checkAgainstReference(std::round(scaled));
    // An ASSERT in the helper leaves only the helper; this ends the test at the first bad value.
    if (HasFatalFailure()) return;
  }
  // Each layout border is tried exactly and one representable step to either side, where a wrong
  // comparison would pick the other form.
  for (double b : {1e-4, 1e15, 1e16}) {
    checkAgainstReference(b);
    checkAgainstReference(std::nextafter(b, 0.0));
    checkAgainstReference(std::nextafter(b, 1e300));
    checkAgainstReference(-std::nextafter(b, 0.0));
  }
}

TEST(NumberLiteralTest, NegativeZeroReadsBack) {
  const std::string text = numberLiteral(-0.0);
  // Starts at 1 so that a parse that stores nothing fails the check. Since -0.0 == 0 holds,
  // signbit is needed to see that the sign survived.
  double back = 1;
  std::from_chars(text.data(), text.data() + text.size(), back);
  EXPECT_TRUE(back == 0 && std::signbit(back));
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode
