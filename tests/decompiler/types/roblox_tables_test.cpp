/*
 * Pins down the fixed tables of Luau and Roblox names, both through the lookup functions and
 * through the record that robloxTables() returns. Type lookups give a pointer, nullptr when there
 * is no entry, while the name checks give a bool. Matching is exact and case-sensitive, and
 * nothing is inherited from one class to another at this level. The last test covers the
 * class-name check, which also consults an optional API description and falls back to the built-in
 * set.
 */
#include "decompiler/types/roblox_tables.h"

#include <gtest/gtest.h>

#include <optional>

#include "decompiler/types/roblox_api_dump.h"
#include "support/inferred_types.h"

namespace mordwyn::decompiler::types {
namespace {

using testing::named;
using testing::kind;

TEST(RobloxTables, BuiltinReturnTypes) {
  struct Case {
    const char* path;
    std::optional<InferredType> want;
  };
  // The second argument of kind() marks the type as optional: tonumber and utf8.len may give nil,
  // math.floor may not. The nullopt rows must stay without an entry, among them a wrong capital
  // ("math.Abs"), a bare library name ("math") and the empty path.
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
    const InferredType* got = coreStdlibReturnType(c.path);
    // Turns the pointer into an optional so that a hit and a miss go through one comparison:
    // "math.floor" is compared by value, "print" becomes nullopt.
    EXPECT_EQ(got ? std::optional<InferredType>(*got) : std::nullopt, c.want) << c.path;
  }
  // A type carries a name exactly when its kind is Named. The check fails both for a Named entry
  // with an empty name and for, say, a Number entry that has one.
  for (const auto& [path, type] : robloxTables().coreStdlibReturnTypes)
    EXPECT_EQ(type.kind == TypeKind::Named, !type.name.empty()) << path;
}

TEST(RobloxTables, RobloxConstructorsAndInstanceMethods) {
  EXPECT_EQ(*robloxConstructorReturnType("Instance.new"), named("Instance"));
  EXPECT_EQ(*robloxConstructorReturnType("CFrame.lookAt"), named("CFrame"));
  EXPECT_EQ(*robloxConstructorReturnType("task.spawn"), kind(TypeKind::Thread));
  EXPECT_EQ(*robloxConstructorReturnType("elapsedTime"), kind(TypeKind::Number));
  EXPECT_EQ(robloxConstructorReturnType("Vector3.zero"), nullptr);
  // Holds for the whole table, so a constructor entry with the optional flag set fails here even
  // if no line above names it.
  for (const auto& [path, type] : robloxTables().robloxConstructorReturnTypes) EXPECT_FALSE(type.optional) << path;

  EXPECT_EQ(*robloxInstanceMethodReturnType("WaitForChild"), named("Instance"));
  EXPECT_EQ(*robloxInstanceMethodReturnType("FindFirstChild"), named("Instance", true));
  EXPECT_EQ(*robloxInstanceMethodReturnType("GetChildren"), kind(TypeKind::Table));
  EXPECT_EQ(*robloxInstanceMethodReturnType("NextInteger"), kind(TypeKind::Number));
  // Clone is a known method, as the check below shows, yet has no fixed result type. Its result
  // depends on the receiver, which a table keyed by method name alone cannot express.
  EXPECT_EQ(robloxInstanceMethodReturnType("Clone"), nullptr);

  EXPECT_TRUE(isRobloxInstanceMethod("Clone"));
  EXPECT_TRUE(isRobloxInstanceMethod("GetAttributeChangedSignal"));
  EXPECT_FALSE(isRobloxInstanceMethod("Destroy"));
  EXPECT_FALSE(isRobloxInstanceMethod("isA"));
}

TEST(RobloxTables, ClassFieldTypesAndClassSets) {
  // The lookup takes the class first and then the field, so the same field name can have a
  // different type in another class.
  EXPECT_EQ(*robloxClassFieldType("RaycastResult", "Instance"), named("BasePart"));
  EXPECT_EQ(*robloxClassFieldType("Player", "Character"), named("Model", true));
  EXPECT_EQ(*robloxClassFieldType("Players", "LocalPlayer"), named("Player", true));
  EXPECT_EQ(*robloxClassFieldType("Humanoid", "RootPart"), named("BasePart", true));
  EXPECT_EQ(*robloxClassFieldType("UDim2", "Width"), named("UDim"));
  EXPECT_EQ(*robloxClassFieldType("BasePart", "Anchored"), kind(TypeKind::Boolean));
  EXPECT_EQ(*robloxClassFieldType("Instance", "Parent"), named("Instance", true));
  // No inheritance in the fixed table itself.
  EXPECT_EQ(robloxClassFieldType("Part", "Anchored"), nullptr);
  // Two kinds of miss end in nullptr: Player is in the table but does not list Name, and Nothing
  // is not a class in the table at all.
  EXPECT_EQ(robloxClassFieldType("Player", "Name"), nullptr);
  EXPECT_EQ(robloxClassFieldType("Nothing", "Name"), nullptr);

  EXPECT_TRUE(isRobloxDatatypeName("Vector3"));
  EXPECT_TRUE(isRobloxDatatypeName("Instance"));
  EXPECT_FALSE(isRobloxDatatypeName("number"));
  EXPECT_TRUE(isRobloxBasePartClass("VehicleSeat"));
  // The part and GUI sets hold derived classes only. BasePart and GuiObject themselves are left
  // out, so a caller that wants to include the base class has to compare for it separately.
  EXPECT_FALSE(isRobloxBasePartClass("BasePart"));
  EXPECT_TRUE(isRobloxGuiObjectClass("CanvasGroup"));
  EXPECT_FALSE(isRobloxGuiObjectClass("GuiObject"));
  // Every part and GUI class is a built-in class name too.
  for (const auto* set : {&robloxTables().robloxBasePartClasses, &robloxTables().robloxGuiObjectClasses})
    for (const std::string& name : *set) EXPECT_TRUE(isRobloxBuiltinClassName(name)) << name;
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
  // These counts change with any added or removed entry, so an edit to a table has to update its
  // number here too.
  const RobloxTables& t = robloxTables();
  EXPECT_EQ(t.coreStdlibReturnTypes.size(), 98u);
  EXPECT_EQ(t.robloxConstructorReturnTypes.size(), 38u);
  EXPECT_EQ(t.robloxInstanceMethodReturnTypes.size(), 20u);
  EXPECT_EQ(t.robloxClassFieldTypes.size(), 17u);
  std::size_t fields = 0;
  // The size of the outer map counts classes, so the fields are summed separately. A field added
  // to a class already listed leaves 17 as it is and moves only the 91.
  for (const auto& entry : t.robloxClassFieldTypes) fields += entry.second.size();
  EXPECT_EQ(fields, 91u);
  EXPECT_EQ(t.robloxBuiltinClassNames.size(), 113u);
  EXPECT_EQ(t.robloxDatatypeNames.size(), 41u);
  EXPECT_EQ(t.robloxInstanceMethodNames.size(), 24u);
  EXPECT_EQ(t.robloxBasePartClasses.size(), 9u);
  EXPECT_EQ(t.robloxGuiObjectClasses.size(), 9u);
}

TEST(RobloxTables, ClassNamesAnswerFromTheDescriptionThenTheBuiltInSet) {
  EXPECT_FALSE(isRobloxClassName(""));
  EXPECT_FALSE(isRobloxClassName("part"));
  EXPECT_TRUE(isRobloxClassName("Part"));
  EXPECT_TRUE(isRobloxClassName("TweenService"));
  EXPECT_FALSE(isRobloxBuiltinClassName("Instance"));
  // The default description may be absent, so the expected answers below follow from whether it
  // was loaded instead of being fixed to true.
  const bool described = defaultRobloxAPIDump() != nullptr;
  // Only the description knows these two.
  EXPECT_EQ(isRobloxClassName("Instance"), described);
  EXPECT_EQ(isRobloxClassName("Sparkles"), described);

  // A two-class description made on the spot lets both branches run whether or not the default one
  // is available.
  auto small = parseRobloxAPIDump("Class Instance : <<<ROOT>>>\nClass Sparkles : Instance\n");
  ASSERT_TRUE(small.ok());
  // The second pointer refers into `small`, which therefore has to stay alive and unmoved until
  // the loop ends.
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
}  // namespace mordwyn::decompiler::types
