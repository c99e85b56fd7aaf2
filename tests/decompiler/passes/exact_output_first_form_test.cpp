// The exact-mode text in its first form: directives, then the lines without
// their marker lines, and never a header comment.
#include <gtest/gtest.h>

#include "decompiler/passes/exact_output.h"

namespace mordwyn::decompiler {
namespace {

Bytecode mainWithFlags(std::uint8_t flags) {
  Bytecode bc;
  bc.Protos.resize(2);
  bc.Main = 1;
  bc.Protos[1].Flags = flags;
  bc.Protos[0].Flags = 1;  // not the main function: never read
  return bc;
}

TEST(ExactOutput, DirectivesThenTheLinesWithoutMarkers) {
  const Lines lines{makeExactLineTag(3), "local x = 1", std::string(lineGapSentinel), "  " + makeExactLineTag(4),
                    "return x"};
  struct Case {
    std::uint8_t flags;
    int level;
    std::string text;
  };
  const Case cases[] = {
      {0, -1, "local x = 1\nreturn x\n"},
      {0, 1, "local x = 1\nreturn x\n"},
      {1, 0, "--!native\n--!optimize 0\nlocal x = 1\nreturn x\n"},
      {0, 2, "--!optimize 2\nlocal x = 1\nreturn x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = formatExactOutput(mainWithFlags(c.flags), false, c.level, lines);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.find("Recovered by"), std::string::npos);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler
