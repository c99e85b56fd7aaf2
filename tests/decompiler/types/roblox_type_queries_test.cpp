/*
 * Checks how the type queries combine two sources, the fixed tables and an API description passed
 * as a pointer, where nullptr means none. Most tests run tables of cases through the query
 * functions that take a description, with and without a small catalogue parsed by the fixture. The
 * catalogue deliberately disagrees with the tables in places, so the expected type tells which
 * source won. The last test goes through the detector record, whose operations take no description
 * argument.
 */
#include "decompiler/types/roblox_type_queries.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decompiler/types/roblox_api_dump.h"
#include "decompiler/types/roblox_type_system.h"
#include "support/inferred_types.h"

namespace mordwyn::decompiler::types {
namespace {

using testing::named;
using testing::kind;

// Method results and properties that differ from the fixed tables, so that
// a case shows which source answered.
constexpr char kQueryCatalogue[] =
    "Class Object : <<<ROOT>>>\n"
    "Class Instance : Object\n"
    "\tProperty Instance.Name: string\n"
    "\tFunction Instance:GetChildren() -> { Instance }\n"
    "Class PVInstance : Instance\n"
    "\tFunction PVInstance:GetPivot() -> CFrame\n"
    "Class BasePart : PVInstance\n"
    "\tProperty BasePart.Position: Vector3\n"
    "\tFunction BasePart:GetMass() -> float\n"
    "Class FormFactorPart : BasePart\n"
    "Class Part : FormFactorPart\n"
    "Class Players : Instance\n"
    "\tFunction Players:GetPlayers() -> Objects\n"
    "\tFunction Players:Clone() -> Instance\n"
    "Class GuiBase : Instance\n"
    "Class GuiBase2d : GuiBase\n"
    "Class GuiObject : GuiBase2d\n"
    "Class Frame : GuiObject\n"
    "Class Sparkles : Instance\n"
    "\tProperty Sparkles.SparkleColor: Color3\n"
    "\tFunction Sparkles:FindFirstChild(name: string) -> Sparkles\n"
    "\tFunction Sparkles:GetScale() -> string\n";

// GoogleTest builds a new fixture object for each test, so the catalogue is parsed again every
// time and no test sees another's copy.
class RobloxTypeQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = parseRobloxAPIDump(kQueryCatalogue);
    // A fatal failure in SetUp keeps the test body from running, so no query is made against an
    // empty description when the catalogue text fails to parse.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    dump_ = std::move(*parsed);
  }
  // Points into the fixture, so it stays valid for the whole test body and may be stored in the
  // case tables.
  const RobloxAPIDump* dump() const { return &dump_; }

 private:
  RobloxAPIDump dump_;
};

TEST_F(RobloxTypeQueries, Globals) {
  EXPECT_EQ(inferRobloxGlobalType("game"), named("DataModel"));
  EXPECT_EQ(inferRobloxGlobalType("workspace"), named("Workspace"));
  // Only the exact lower-case spellings count as globals. "Workspace" is a class name but not a
  // global here, and "script" has no type of its own.
  for (const char* other : {"Workspace", "Game", "script", ""})
    EXPECT_EQ(inferRobloxGlobalType(other), std::nullopt) << other;
}

TEST_F(RobloxTypeQueries, CallsOfGlobalsAndConstructors) {
  struct Case {
    const char* path;
    // Holds the call's string arguments. An empty string gives no class name to work with and
    // leads to the same answer as having no argument.
    std::vector<std::string> args;
    const RobloxAPIDump* dump;
    std::optional<InferredType> want;
  };
  // Instance.new takes its result from the class named by the first argument, if that class is
  // known, and otherwise falls back to Instance. "Sparkles" shows the difference: without the
  // description it gives Instance, with it Sparkles. Other constructors ignore their arguments.
  // math.floor gives nothing although the standard library table has an entry for it, so this
  // query does not cover that table.
  const Case cases[] = {
      {"Instance.new", {"Part"}, nullptr, named("Part")},
      {"Instance.new", {""}, nullptr, named("Instance")},
      {"Instance.new", {}, nullptr, named("Instance")},
      {"Instance.new", {"Gadget"}, nullptr, named("Instance")},
      {"Instance.new", {"Sparkles"}, nullptr, named("Instance")},
      {"Instance.new", {"Sparkles"}, dump(), named("Sparkles")},
      {"Vector3.new", {"1"}, nullptr, named("Vector3")},
      {"task.wait", {}, nullptr, kind(TypeKind::Number)},
      {"print", {"Part"}, nullptr, std::nullopt},
      {"math.floor", {}, nullptr, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inferRobloxCallReturnWithDump(c.path, c.args, c.dump), c.want)
        << c.path << (c.dump ? " with the description" : "");
}

TEST_F(RobloxTypeQueries, MethodResults) {
  struct Case {
    const char* what;
    // The receiver matters only for some methods: Connect, ToHex and GetPlayers are answered even
    // for Any, while Inverse needs a CFrame.
    InferredType receiver;
    const char* method;
    std::vector<std::string> args;
    bool withDescription;
    std::optional<InferredType> want;
  };
  // The rows fix the order of the sources. Clone comes first: the catalogue declares
  // Players:Clone() -> Instance, yet the result is Players. Next comes the description,
  // inheritance included, so GetMass on Part is found two classes up, on BasePart. The fixed
  // answers follow: GetScale is String from the catalogue but Number without it. A description
  // entry whose result type is unusable, such as Objects for GetPlayers, does not end the search,
  // and the fixed Table answer is still reached.
  const Case cases[] = {
      {"Connect on anything", kind(TypeKind::Any), "Connect", {}, false, named("RBXScriptConnection")},
      {"Once", named("RBXScriptSignal"), "Once", {}, true, named("RBXScriptConnection")},
      {"Clone keeps the class, not optional", named("Part", true), "Clone", {}, false, named("Part")},
      {"Clone of Instance", named("Instance"), "Clone", {}, false, named("Instance")},
      {"Clone of a datatype", named("Vector3"), "Clone", {}, false, named("Instance")},
      {"Clone of any", kind(TypeKind::Any), "Clone", {}, false, named("Instance")},
      {"Clone before the description", named("Players"), "Clone", {}, true, named("Players")},
      {"Clone of a description-only class", named("Sparkles"), "Clone", {}, true, named("Sparkles")},
      {"ToHex", kind(TypeKind::Any), "ToHex", {}, false, kind(TypeKind::String)},
      {"GetService by name", named("DataModel"), "GetService", {"Players"}, false, named("Players")},
      {"GetService without a literal", named("DataModel"), "GetService", {""}, false, named("Instance")},
      {"GetService without arguments", named("DataModel"), "GetService", {}, false, named("Instance")},
      {"NextUnitVector", named("Random"), "NextUnitVector", {}, false, named("Vector3")},
      {"Inverse of CFrame", named("CFrame"), "Inverse", {}, false, named("CFrame")},
      {"Inverse of an optional CFrame", named("CFrame", true), "Inverse", {}, false, named("CFrame")},
      {"Inverse of Vector3", named("Vector3"), "Inverse", {}, false, std::nullopt},
      {"FindFirstChildOfClass by name", named("Model"), "FindFirstChildOfClass", {"Humanoid"}, false,
       named("Humanoid", true)},
      {"FindFirstChildOfClass without a literal", named("Model"), "FindFirstChildOfClass", {""}, false,
       named("Instance", true)},
      {"FindFirstAncestorWhichIsA by name", named("Part"), "FindFirstAncestorWhichIsA", {"Model"}, false,
       named("Model", true)},
      {"the description's method, inherited", named("Part"), "GetMass", {}, true, kind(TypeKind::Number)},
      {"the description's result type", named("Part"), "GetChildren", {}, true, kind(TypeKind::Table)},
      {"the description before the tables", named("Sparkles"), "FindFirstChild", {}, true, named("Sparkles")},
      {"the tables without the description", named("Sparkles"), "FindFirstChild", {}, false,
       named("Instance", true)},
      {"no usable result in the description", named("Players"), "GetPlayers", {}, true, kind(TypeKind::Table)},
      {"the description before the fixed names", named("Sparkles"), "GetScale", {}, true, kind(TypeKind::String)},
      {"the fixed names without it", named("Sparkles"), "GetScale", {}, false, kind(TypeKind::Number)},
      {"GetPlayers on any receiver", kind(TypeKind::Any), "GetPlayers", {}, false, kind(TypeKind::Table)},
      {"GetPivot", named("Model"), "GetPivot", {}, false, named("CFrame")},
      {"GetPlayerFromCharacter", named("Players"), "GetPlayerFromCharacter", {}, false, named("Player", true)},
      {"IsInGroup", kind(TypeKind::Any), "IsInGroup", {}, false, kind(TypeKind::Boolean)},
      {"Instance method table", named("Part"), "WaitForChild", {}, false, named("Instance")},
      {"Instance method table on any", kind(TypeKind::Any), "IsA", {}, false, kind(TypeKind::Boolean)},
      {"unknown method", named("Part"), "Explode", {}, true, std::nullopt},
  };
  // The flag is turned into a pointer here, so a row pair that differs only in it, such as
  // FindFirstChild on Sparkles, isolates what the description changes.
  for (const Case& c : cases)
    EXPECT_EQ(inferRobloxMethodReturnWithDump(c.receiver, c.method, c.args, c.withDescription ? dump() : nullptr),
              c.want)
        << c.what;
}

TEST_F(RobloxTypeQueries, FieldTypes) {
  struct Case {
    const char* what;
    // Only a Named type with a non-empty name has fields. Its optional flag does not matter: an
    // optional Model gives the same PrimaryPart type as a plain one.
    InferredType object;
    const char* field;
    bool withDescription;
    std::optional<InferredType> want;
  };
  // Inheritance is added on top of the flat class table. Part has no Position entry of its own but
  // gets Vector3 from BasePart, and Parent from Instance. That step needs a known class, so
  // Sparkles has no Name until the description places it under Instance, and the datatype Vector3
  // never gets one. The catalogue's BasePart lacks Anchored, so that row shows the tables still
  // answering when a description is given.
  const Case cases[] = {
      {"BasePart family", named("Part"), "Position", false, named("Vector3")},
      {"Instance fields", named("Part"), "Parent", false, named("Instance", true)},
      {"own class table", named("Model"), "PrimaryPart", false, named("BasePart", true)},
      {"optional object", named("Model", true), "PrimaryPart", false, named("BasePart", true)},
      {"Instance itself", named("Instance"), "Name", false, kind(TypeKind::String)},
      {"a class only the description knows", named("Sparkles"), "Name", false, std::nullopt},
      {"the same with the description", named("Sparkles"), "Name", true, kind(TypeKind::String)},
      {"the description's own property", named("Sparkles"), "SparkleColor", true, named("Color3")},
      {"a datatype", named("RBXScriptConnection"), "Connected", false, kind(TypeKind::Boolean)},
      {"the tables when the description lacks it", named("Part"), "Anchored", true, kind(TypeKind::Boolean)},
      {"not a named type", kind(TypeKind::Table), "Name", false, std::nullopt},
      {"a named type without a name", named(""), "Name", false, std::nullopt},
      {"a datatype gets no Instance fields", named("Vector3"), "Name", false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inferRobloxFieldTypeWithDump(c.object, c.field, c.withDescription ? dump() : nullptr), c.want)
        << c.what;
}

TEST_F(RobloxTypeQueries, Subtypes) {
  struct Case {
    const char* sub;
    const char* super;
    bool withDescription;
    bool want;
  };
  // The relation is strict, so a class is not a subtype of itself, and it runs one way only. The
  // tables know the part and GUI families and that built-in classes are Instances, but not the
  // steps between: Frame under GuiBase2d is false until the description supplies Frame, GuiObject,
  // GuiBase2d. An empty name on either side gives false.
  const Case cases[] = {
      {"Part", "Part", false, false},         {"Part", "Part", true, false},
      {"MeshPart", "BasePart", false, true},  {"TextLabel", "GuiObject", false, true},
      {"Part", "Instance", false, true},      {"Frame", "GuiBase2d", false, false},
      {"Frame", "GuiBase2d", true, true},     {"Part", "PVInstance", true, true},
      {"Sparkles", "Instance", false, false}, {"Sparkles", "Instance", true, true},
      {"", "Instance", false, false},         {"Part", "", true, false},
      {"BasePart", "Part", true, false},      {"Part", "Model", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isRobloxSubtypeWithDump(c.sub, c.super, c.withDescription ? dump() : nullptr), c.want)
        << c.sub << " < " << c.super << (c.withDescription ? " with the description" : "");
}

TEST_F(RobloxTypeQueries, TheSystemRecordHoldsEveryOperation) {
  const ExternalTypeDetector d = newRobloxTypeDetector();
  EXPECT_EQ(d.name, "roblox");
  // ASSERT ends the test here if an operation is unset, before the calls below could try to use
  // it.
  ASSERT_TRUE(d.detectParamType && d.inferGlobalType && d.inferCallReturn && d.inferMethodReturn &&
              d.inferFieldType && d.isSubtype);
  EXPECT_EQ(d.inferGlobalType("game"), named("DataModel"));
  // These calls use classes and fields that the fixed tables can answer alone, so the expectations
  // do not depend on a description being loaded.
  EXPECT_EQ(d.inferCallReturn("Instance.new", {"Part"}), named("Part"));
  EXPECT_EQ(d.inferMethodReturn(named("DataModel"), "GetService", {"Players"}), named("Players"));
  EXPECT_EQ(d.inferFieldType(named("Part"), "Anchored"), kind(TypeKind::Boolean));
  EXPECT_TRUE(d.isSubtype("MeshPart", "BasePart"));
  EXPECT_FALSE(d.isSubtype("Part", "Part"));
}

}  // namespace
}  // namespace mordwyn::decompiler::types
