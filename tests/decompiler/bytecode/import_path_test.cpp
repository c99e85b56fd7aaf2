#include "decompiler/bytecode/import_path.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler::bytecode {
namespace {

std::uint32_t importId(unsigned parts, unsigned k0, unsigned k1 = 0, unsigned k2 = 0) {
  return parts << 30 | k0 << 20 | k1 << 10 | k2;
}

TEST(ImportPathName, JoinsStringConstants) {
  Proto p;
  p.constants = {StringConstant{"Instance"}, StringConstant{"new"}, NumberConstant{1}, StringConstant{"typeof"},
                 StringConstant{"math"},     StringConstant{"floor"}};
  struct Case {
    std::uint32_t id;
    const char* want;
  };
  const Case cases[] = {
      {importId(1, 3), "typeof"},
      {importId(2, 0, 1), "Instance.new"},
      {importId(3, 4, 5, 1), "math.floor.new"},
      {importId(0, 3), ""},
      {importId(2, 0, 2), ""},     // a number constant as a part
      {importId(1, 6), ""},        // past the constant list
      {importId(2, 1023, 0), ""},  // the largest index, out of range
      // Bits of parts beyond the count are ignored.
      {importId(1, 3, 2, 1023), "typeof"},
  };
  for (const Case& c : cases) EXPECT_EQ(importPathName(c.id, p), c.want) << std::hex << c.id;

  EXPECT_EQ(stringConstantAt(p, -1), nullptr);
  EXPECT_EQ(stringConstantAt(p, 2), nullptr);
  ASSERT_NE(stringConstantAt(p, 1), nullptr);
  EXPECT_EQ(*stringConstantAt(p, 1), "new");
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode
