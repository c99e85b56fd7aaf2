#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text {
namespace {

// Trimming gives a view into the line itself (callers turn it back into
// offsets), past an indent of spaces and any other white space around it.
TEST(TrimLineText, TrimsIndentsAndOtherWhiteSpaceInPlace) {
  struct Case {
    std::string line;
    std::size_t at, size;
  };
  const Case cases[] = {
      {"print(x)", 0, 8},
      {"    print(x)", 4, 8},
      {"    print(x)  ", 4, 8},
      {"  \t  x = 1", 5, 5},
      {"    \xC2\xA0x", 6, 1},           // a no-break space after the indent
      {"    x\xE3\x80\x80", 4, 1},       // an ideographic space after the code
      {"    \xC3\xA9t\xC3\xA9", 4, 5},   // letters of two bytes are kept
      {"      ", 6, 0},
      {"", 0, 0},
      {"\r\n", 2, 0},
      {"        x", 8, 1},                         // indents of eight and more
      {std::string(19, ' ') + "x = 1 ", 19, 5},
      {std::string(16, ' '), 16, 0},
      {std::string(8, ' ') + "\t" + std::string(9, ' ') + "y", 18, 1},
  };
  for (const Case& c : cases) {
    const std::string_view line = c.line;
    const std::string_view t = trimLineText(line);
    EXPECT_EQ(static_cast<std::size_t>(t.data() - line.data()), c.at) << ::testing::PrintToString(c.line);
    EXPECT_EQ(t.size(), c.size) << ::testing::PrintToString(c.line);
  }
}

// findText answers as string_view::find does, on the edges of a line (a
// needle at either end, a first byte repeated, one longer than the text) and
// on random lines over a small alphabet where near misses are common.
TEST(FindText, AgreesWithFind) {
  const std::string_view needles[] = {"function", "--", " = ", "a", ""};
  const std::string_view texts[] = {"",  "f",  "function",  "local function f()",  "x = functio",  "ffunction",
                                    "-", "--", "a - b -- c", "a -- b",  "=  = = ", "x=1 = "};
  for (const std::string_view text : texts)
    for (const std::string_view needle : needles)
      EXPECT_EQ(findText(text, needle), text.find(needle)) << text << " / " << needle;
  std::mt19937 rng(20261218);
  constexpr std::string_view alphabet = "- =fun";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 20);
  for (int round = 0; round < 5000; ++round) {
    std::string text, needle;
    for (int k = length(rng); k > 0; --k) text += alphabet[pick(rng)];
    for (int k = 1 + length(rng) % 3; k > 0; --k) needle += alphabet[pick(rng)];
    ASSERT_EQ(findText(text, needle), std::string_view(text).find(needle)) << text << " / " << needle;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::text
