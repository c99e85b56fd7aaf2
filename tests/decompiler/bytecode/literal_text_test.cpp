/*
 * Checks how names and strings are turned into Luau source text: which strings may stand as bare
 * identifiers, which words are reserved, how bytes are escaped in a quoted literal and how a field
 * access is written. The keyword tests take the opcode tables' word list as their reference. The
 * quoting tests pair fixed examples with a small reader that decodes the literal again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/literal_text.h"
#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::bytecode {
namespace {

// ident asks only about the characters, while usable also rules out reserved words. "end"
// therefore has the right shape but cannot be used as a name, whereas "End" can, since case
// matters.
TEST(IdentifierTest, PlainTestAcceptsNamesAndReservedWords) {
  struct Case {
    std::string text;
    bool ident;
    bool usable;
  };
  const Case cases[] = {
      {"", false, false},        {"_", true, true},          {"a1", true, true},
      {"end", true, false},      {"while", true, false},     {"continue", true, false},
      {"End", true, true},       {"1a", false, false},       {"a-b", false, false},
      {"a b", false, false},     {"_9Z_", true, true},       {"caf\xC3\xA9", false, false},
      {std::string("a\0b", 3), false, false},                {"\x80", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isIdentString(c.text), c.ident) << c.text;
    EXPECT_EQ(isIdentBytes(c.text), c.ident) << c.text;
    EXPECT_EQ(isIdentifier(c.text), c.usable) << c.text;
  }
}

TEST(IdentifierTest, IdentCharIsAsciiAlnumOrUnderscore) {
  int count = 0;
  // Adds one for each accepted byte, so the total catches a wrongly accepted byte anywhere in the
  // range, not just among the samples below.
  for (int c = 0; c < 256; ++c) count += isIdentChar(static_cast<unsigned char>(c));
  EXPECT_EQ(count, 26 + 26 + 10 + 1);
  EXPECT_TRUE(isIdentChar('_'));
  EXPECT_TRUE(isIdentChar('0'));
  EXPECT_FALSE(isIdentChar('$'));
  EXPECT_FALSE(isIdentChar(0xC3));
}

TEST(IdentifierTest, KeywordsAreTheTwentyTwoReservedWords) {
  const auto& kw = opcodeTables().luauKeywords;
  EXPECT_EQ(kw.size(), 22u);
  for (auto w : kw.names()) EXPECT_TRUE(isLuauKeyword(w)) << w;
  EXPECT_TRUE(isLuauKeyword("continue"));
  EXPECT_FALSE(isLuauKeyword("goto"));
  EXPECT_FALSE(isLuauKeyword("self"));
  EXPECT_FALSE(isLuauKeyword("type"));
}

// Words one step from a keyword (cut short, lengthened, one byte changed)
// are keywords exactly when the table holds them.
TEST(IdentifierTest, KeywordTestAgreesWithTheTableNearEveryKeyword) {
  // The expected answer comes from the table because a variant can itself be a keyword: "elseif"
  // cut to four letters is "else", and putting 'e' at the start of "end" changes nothing.
  const auto& kw = opcodeTables().luauKeywords;
  for (const std::string_view w : kw.names()) {
    std::vector<std::string> near;
    // Starts at length zero, so the empty string is tried for every keyword.
    for (std::size_t n = 0; n < w.size(); ++n) near.emplace_back(w.substr(0, n));
    near.push_back(std::string(w) + "s");
    near.push_back("_" + std::string(w));
    for (std::size_t k = 0; k < w.size(); ++k)
      for (const char c : {'A', 'e', 'f', 'z'}) {
        std::string v(w);
        v[k] = c;
        near.push_back(v);
      }
    for (const std::string& v : near) EXPECT_EQ(isLuauKeyword(v), kw.contains(v)) << v;
  }
}

TEST(QuoteBytesTest, EscapesControlHighAndQuoteBytes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\", R"("a\"b\\")"},
      {"\t\n\r", R"("\t\n\r")"},
      {std::string(1, '\0'), R"("\000")"},
      {"\x7F", R"("\127")"},
      {"\x1F", R"("\031")"},
      {"\xC3\xA9", R"("\195\169")"},
      {"\xFF", R"("\255")"},
      {"it's ~ ok", R"("it's ~ ok")"},
      {"\x01" "2", R"("\0012")"},  // three digits always, so a following digit cannot join the escape
  };
  for (const auto& c : cases) EXPECT_EQ(quoteBytes(c.in), c.out) << c.out;
}

TEST(QuoteBytesTest, EveryByteQuotesToAReadableLiteral) {
  // Read the literal back the way Luau does and get the bytes again.
  std::string all;
  // Includes the zero byte, which std::string carries like any other.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string q = quoteBytes(all);
  ASSERT_GE(q.size(), 2u);
  ASSERT_EQ(q.front(), '"');
  ASSERT_EQ(q.back(), '"');
  std::string back;
  // Starts after the opening quote and stops before the closing one.
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(q[i]);
    ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "raw byte " << int(c) << " in the literal";
    // A bare quote here would end the literal early; escaped quotes are consumed in the branch
    // below and never reach this check.
    ASSERT_NE(c, '"');
    if (c != '\\') {
      back.push_back(static_cast<char>(c));
      continue;
    }
    const char e = q[++i];
    if (e == 't') back.push_back('\t');
    else if (e == 'n') back.push_back('\n');
    else if (e == 'r') back.push_back('\r');
    else if (e == '"' || e == '\\') back.push_back(e);
    else {
      ASSERT_TRUE(e >= '0' && e <= '9');
      // Rebuilds the byte from three decimal digits: \195 gives 1*100 + 9*10 + 5 = 195. The index
      // then moves by two, to the last digit, and the loop's own increment steps past it.
      const int v = (q[i] - '0') * 100 + (q[i + 1] - '0') * 10 + (q[i + 2] - '0');
      i += 2;
      back.push_back(static_cast<char>(v));
    }
  }
  EXPECT_EQ(back, all);
}

// Reserved words, the empty string and names starting with a digit are not valid after a dot, so
// they take the bracket form, with quotes inside the key escaped.
TEST(FormatFieldSuffixTest, DotForNamesBracketOtherwise) {
  EXPECT_EQ(formatFieldSuffix("Name"), ".Name");
  EXPECT_EQ(formatFieldSuffix("_x1"), "._x1");
  EXPECT_EQ(formatFieldSuffix("end"), R"(["end"])");
  EXPECT_EQ(formatFieldSuffix("two words"), R"(["two words"])");
  EXPECT_EQ(formatFieldSuffix(""), R"([""])");
  EXPECT_EQ(formatFieldSuffix("1st"), R"(["1st"])");
  EXPECT_EQ(formatFieldSuffix("a\"b"), R"(["a\"b"])");
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode
