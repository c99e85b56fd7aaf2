#include "decompiler/types/roblox_tables.h"

#include <gtest/gtest.h>

#include <optional>

#include "decompiler/types/roblox_api_dump.h"
#include "support/inferred_types.h"

namespace mordwyn::decompiler {
namespace {

using testing::named;
using testing::kind;

TEST(RobloxTables, BuiltinReturnTypes) {
  struct Case {
    const char* path;
    std::optional<InferredType> want;
  };
  const Case cases[] = {
      {"tonumber", kind(TypeKind::Number, true)},
      {"typeof", kind(TypeKind::String)},
      {"math.floor", kind(TypeKind::Number)},
      {"bit32.btest", kind(TypeKind::Boolean)},
      {"string.split", kind(TypeKind::Table)},
      {"utf8.len", kind(TypeKind::Number, true)},
      {"table.find", kind(TypeKind::Number, true)},
      {"coroutine.running", kind(TypeKind::Thread)},
      {"buffer.create", named("buffer")},
      {"vector.cross", kind(TypeKind::Vector)},
      {"vector.dot", kind(TypeKind::Number)},
      {"math.Abs", std::nullopt},
      {"print", std::nullopt},
      {"string.find", std::nullopt},
      {"math", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const InferredType* got = CoreStdlibReturnType(c.path);
    EXPECT_EQ(got ? std::optional<InferredType>(*got) : std::nullopt, c.want) << c.path;
  }
  for (const auto& [path, type] : robloxTables().coreStdlibReturnTypes)
    EXPECT_EQ(type.Kind == TypeKind::Named, !type.Name.empty()) << path;
}

TEST(RobloxTables, RobloxConstructorsAndInstanceMethods) {
  EXPECT_EQ(*RobloxConstructorReturnType("Instance.new"), named("Instance"));
  EXPECT_EQ(*RobloxConstructorReturnType("CFrame.lookAt"), named("CFrame"));
  EXPECT_EQ(*RobloxConstructorReturnType("task.spawn"), kind(TypeKind::Thread));
  EXPECT_EQ(*RobloxConstructorReturnType("elapsedTime"), kind(TypeKind::Number));
  EXPECT_EQ(RobloxConstructorReturnType("Vector3.zero"), nullptr);
  for (const auto& [path, type] : robloxTables().robloxConstructorReturnTypes) EXPECT_FALSE(type.Optional) << path;

  EXPECT_EQ(*RobloxInstanceMethodReturnType("WaitForChild"), named("Instance"));
  EXPECT_EQ(*RobloxInstanceMethodReturnType("FindFirstChild"), named("Instance", true));
  EXPECT_EQ(*RobloxInstanceMethodReturnType("GetChildren"), kind(TypeKind::Table));
  EXPECT_EQ(*RobloxInstanceMethodReturnType("NextInteger"), kind(TypeKind::Number));
  EXPECT_EQ(RobloxInstanceMethodReturnType("Clone"), nullptr);

  EXPECT_TRUE(IsRobloxInstanceMethod("Clone"));
  EXPECT_TRUE(IsRobloxInstanceMethod("GetAttributeChangedSignal"));
  EXPECT_FALSE(IsRobloxInstanceMethod("Destroy"));
  EXPECT_FALSE(IsRobloxInstanceMethod("isA"));
}

TEST(RobloxTables, ClassFieldTypesAndClassSets) {
  EXPECT_EQ(*RobloxClassFieldType("RaycastResult", "Instance"), named("BasePart"));
  EXPECT_EQ(*RobloxClassFieldType("Player", "Character"), named("Model", true));
  EXPECT_EQ(*RobloxClassFieldType("Players", "LocalPlayer"), named("Player", true));
  EXPECT_EQ(*RobloxClassFieldType("Humanoid", "RootPart"), named("BasePart", true));
  EXPECT_EQ(*RobloxClassFieldType("UDim2", "Width"), named("UDim"));
  EXPECT_EQ(*RobloxClassFieldType("BasePart", "Anchored"), kind(TypeKind::Boolean));
  EXPECT_EQ(*RobloxClassFieldType("Instance", "Parent"), named("Instance", true));
  // No inheritance in the fixed table itself.
  EXPECT_EQ(RobloxClassFieldType("Part", "Anchored"), nullptr);
  EXPECT_EQ(RobloxClassFieldType("Player", "Name"), nullptr);
  EXPECT_EQ(RobloxClassFieldType("Nothing", "Name"), nullptr);

  EXPECT_TRUE(IsRobloxDatatypeName("Vector3"));
  EXPECT_TRUE(IsRobloxDatatypeName("Instance"));
  EXPECT_FALSE(IsRobloxDatatypeName("number"));
  EXPECT_TRUE(IsRobloxBasePartClass("VehicleSeat"));
  EXPECT_FALSE(IsRobloxBasePartClass("BasePart"));
  EXPECT_TRUE(IsRobloxGuiObjectClass("CanvasGroup"));
  EXPECT_FALSE(IsRobloxGuiObjectClass("GuiObject"));
  // Every part and GUI class is a built-in class name too.
  for (const auto* set : {&robloxTables().robloxBasePartClasses, &robloxTables().robloxGuiObjectClasses})
    for (const std::string& name : *set) EXPECT_TRUE(IsRobloxBuiltinClassName(name)) << name;
}

TEST(RobloxTables, DescriptionNameSets) {
  EXPECT_TRUE(isRobloxGenericMemberName("Name"));
  EXPECT_TRUE(isRobloxGenericMemberName("Result"));
  EXPECT_FALSE(isRobloxGenericMemberName("Anchored"));
  EXPECT_FALSE(isRobloxGenericMemberName("name"));
  EXPECT_TRUE(isRobloxEngineOnlyType("BinaryString"));
  EXPECT_TRUE(isRobloxEngineOnlyType("CoordinateFrame"));
  EXPECT_FALSE(isRobloxEngineOnlyType("CFrame"));
}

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

  auto small = ParseRobloxAPIDump("Class Instance : <<<ROOT>>>\nClass Sparkles : Instance\n");
  ASSERT_TRUE(small.ok());
  const RobloxAPIDump* const dumps[] = {nullptr, &small.value()};
  for (const RobloxAPIDump* dump : dumps) {
    const bool given = dump != nullptr;
    SCOPED_TRACE(given ? "with a description" : "without a description");
    EXPECT_EQ(isRobloxClassNameWithDump("Instance", dump), given);
    EXPECT_EQ(isRobloxClassNameWithDump("Sparkles", dump), given);
    EXPECT_TRUE(isRobloxClassNameWithDump("Part", dump));  // the built-in set still answers
    EXPECT_TRUE(isRobloxClassNameWithDump("TweenService", dump));
    EXPECT_FALSE(isRobloxClassNameWithDump("part", dump));
    EXPECT_FALSE(isRobloxClassNameWithDump("", dump));
  }
}

}  // namespace
}  // namespace mordwyn::decompiler
