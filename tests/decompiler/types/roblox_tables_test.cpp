#include "decompiler/types/roblox_tables.h"

#include <gtest/gtest.h>

#include "decompiler/types/roblox_api_dump.h"

namespace mordwyn::decompiler {
namespace {


TEST(RobloxTables, SizesOfTheFixedTables) {
  const RobloxTables& t = robloxTables();
  EXPECT_EQ(t.coreStdlibReturnTypes.size(), 98u);
  EXPECT_EQ(t.robloxConstructorReturnTypes.size(), 38u);
  EXPECT_EQ(t.robloxInstanceMethodReturnTypes.size(), 20u);
  EXPECT_EQ(t.robloxClassFieldTypes.size(), 17u);
  std::size_t fields = 0;
  for (const auto& entry : t.robloxClassFieldTypes) fields += entry.second.size();
  EXPECT_EQ(fields, 91u);
  EXPECT_EQ(t.robloxBuiltinClassNames.size(), 113u);
  EXPECT_EQ(t.robloxDatatypeNames.size(), 41u);
  EXPECT_EQ(t.robloxInstanceMethodNames.size(), 24u);
  EXPECT_EQ(t.robloxBasePartClasses.size(), 9u);
  EXPECT_EQ(t.robloxGuiObjectClasses.size(), 9u);
}

TEST(RobloxTables, ClassNamesAnswerFromTheDescriptionThenTheBuiltInSet) {
  EXPECT_FALSE(IsRobloxClassName(""));
  EXPECT_FALSE(IsRobloxClassName("part"));
  EXPECT_TRUE(IsRobloxClassName("Part"));
  EXPECT_TRUE(IsRobloxClassName("TweenService"));
  EXPECT_FALSE(IsRobloxBuiltinClassName("Instance"));
  const bool described = DefaultRobloxAPIDump() != nullptr;
  // Only the description knows these two.
  EXPECT_EQ(IsRobloxClassName("Instance"), described);
  EXPECT_EQ(IsRobloxClassName("Sparkles"), described);
}

}  // namespace
}  // namespace mordwyn::decompiler
