/*
 * Feeds small API dump texts through the parser and checks the class table, the enum set, the
 * member tables and the two owner indexes that come out. The query tests then walk superclass
 * chains over that result, mostly over one shared sample hierarchy, to find inherited members,
 * subtypes, common ancestors and the class that fits a set of used members. Type texts go straight
 * to the type parser, and the evidence set helpers are tested without a dump. In the parse results
 * an empty superclass marks a root, and in the class answers an empty string means that nothing
 * was decided.
 */
#include "decompiler/types/roblox_api_dump.h"
#include "support/inferred_types.h"

#include <gtest/gtest.h>

#include <string>

namespace mordwyn::decompiler::types {
namespace {

using testing::named;
using testing::kind;

// Turns a parse failure into an exception, so the test that called it fails with the parser's own
// message and never reads a value that isn't there. The dump is handed over by value, so each test
// owns its result and the pointers it takes from it stay valid until the test ends.
RobloxAPIDump parse(const std::string& text) {
  auto dump = parseRobloxAPIDump(text);
  if (!dump.ok()) throw std::runtime_error(dump.error().message);
  return std::move(dump).value();
}

// Markers as the catalogue writes them: a lock or a construction sign before the level.
const std::string lock = "\xF0\x9F\x94\x92";
const std::string capability = "\xF0\x9F\x9A\xA7";

// Part -> FormFactorPart -> BasePart -> PVInstance -> Instance -> Object,
// MeshPart -> TriangleMeshPart -> BasePart, Model -> PVInstance, and a
// sibling of Instance under Object.
const std::string hierarchy =
    "Class Object : <<<ROOT>>> [NotCreatable] [NotReplicated]\n"
    "\tProperty Object.ClassName: string [ReadOnly]\n"
    "\tFunction Object:IsA(className: string) -> boolean [CustomLuaState]\n"
    "Class Instance : Object [NotCreatable]\n"
    "\tProperty Instance.Name: string\n"
    "\tProperty Instance.Parent: Instance?\n"
    "\tFunction Instance:FindFirstChild(name: string, recursive: boolean? = false) -> Instance?\n"
    "\tFunction Instance:GetParameter(key: string) -> number\n"
    "\tEvent Instance.ChildAdded(child: Instance)\n"
    "Class AnimationNode : Object [NotCreatable]\n"
    "\tFunction AnimationNode:GetParameter(key: string) -> number\n"
    "Class PVInstance : Instance [NotCreatable]\n"
    "\tFunction PVInstance:GetPivot() -> CFrame\n"
    "Class BasePart : PVInstance [NotCreatable] [NotBrowsable]\n"
    "\tProperty BasePart.Anchored: boolean\n"
    "\tProperty BasePart.Size: Vector3\n"
    "\tFunction BasePart:ApplyImpulse(impulse: Vector3) -> ()\n"
    "\tEvent BasePart.Highlighted()\n"
    "\tEvent BasePart.Touched(otherPart: BasePart)\n"
    "Class FormFactorPart : BasePart [NotCreatable]\n"
    "Class Part : FormFactorPart\n"
    "\tProperty Part.Shape: Enum.PartType\n"
    "\tProperty Part.RenderFidelity: Enum.RenderFidelity\n"
    "Class TriangleMeshPart : BasePart [NotCreatable]\n"
    "Class MeshPart : TriangleMeshPart\n"
    "\tProperty MeshPart.RenderFidelity: Enum.RenderFidelity\n"
    "Class Model : PVInstance\n"
    "\tProperty Model.PrimaryPart: BasePart?\n"
    "\tFunction Model:ScaleTo(newScaleFactor: number) -> ()\n"
    "\tEvent Model.Highlighted()\n"
    "Enum PartType\n"
    "\tEnumItem PartType.Ball : 0\n";

// Appends odd lines to the sample hierarchy to pin down the class line grammar. A rejected class
// line also clears the current class: otherwise Stray would land on Model, the last class before
// it, or on some half-read Folder.
TEST(RobloxAPIDumpParse, ClassLines) {
  RobloxAPIDump d = parse(hierarchy +
                          "Class Folder: Instance\n"           // no " : ": no current class
                          "\tProperty Folder.Stray: number\n"  // so this is ignored
                          "Class   : Instance\n"               // nameless
                          "\tProperty Nameless.Stray: number\n"
                          "Class Spaced  :  Instance   [Service]\r\n"
                          "\tProperty Spaced.Count: number\r\r\n");
  EXPECT_EQ(d.findClass("Part")->superclass, "FormFactorPart");
  EXPECT_EQ(d.findClass("BasePart")->superclass, "PVInstance");
  // The root marker is not kept as a superclass name. Chain walks therefore stop at Object instead
  // of looking up a class called <<<ROOT>>>.
  EXPECT_EQ(d.findClass("Object")->superclass, "");
  EXPECT_EQ(d.findClass("Part")->name, "Part");
  EXPECT_FALSE(d.hasClass("Folder"));
  EXPECT_FALSE(d.hasClass("Folder:"));
  EXPECT_FALSE(d.hasClass(""));
  // Extra blanks around the colon and the tag after the superclass are cut away, so both names
  // come out bare.
  ASSERT_TRUE(d.hasClass("Spaced"));
  EXPECT_EQ(d.findClass("Spaced")->superclass, "Instance");
  // This property line ends in two carriage returns before the newline, and its type must still
  // read as a plain number.
  EXPECT_EQ(*d.propertyType("Spaced", "Count"), kind(TypeKind::Number));
  // Ten classes from the hierarchy plus Spaced. Folder and the nameless class must not add
  // entries, not even empty ones.
  EXPECT_EQ(d.classes.size(), 11u);
  EXPECT_TRUE(d.hasEnum("PartType"));
  // Enum items are not members of the class before the enum.
  EXPECT_FALSE(d.hasMember("Model", "Ball"));
}

// A second line for the same class starts an empty entry and does not merge with the first, so
// Grip is lost along with the old superclass. The new superclass, BackpackItem, is declared
// nowhere in the text and is stored all the same.
TEST(RobloxAPIDumpParse, RedefinedClassReplacesTheEarlierOne) {
  RobloxAPIDump d = parse(
      "Class Instance : <<<ROOT>>>\n"
      "Class Tool : Instance\n"
      "\tProperty Tool.Grip: CFrame\n"
      "Class Tool : BackpackItem\n"
      "\tProperty Tool.ToolTip: string\n"
      "Enum Material [Deprecated]\n"
      "\tProperty Tool.AfterEnum: number\n"
      "Enum  \n"
      "Property Instance.NoTab: number\n");
  const RobloxClassInfo* tool = d.findClass("Tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->superclass, "BackpackItem");
  EXPECT_FALSE(tool->allMembers.contains("Grip"));
  EXPECT_TRUE(tool->allMembers.contains("ToolTip"));
  // An enum line ends the current class. The member line after it is dropped even though its own
  // prefix says Tool, because members go by the current class.
  EXPECT_FALSE(tool->allMembers.contains("AfterEnum"));
  EXPECT_FALSE(d.findClass("Instance")->allMembers.contains("NoTab"));
  EXPECT_TRUE(d.hasEnum("Material"));
  // The enum line with a blank name adds nothing, while the tag after Material is cut from the
  // stored name.
  EXPECT_EQ(d.enums.size(), 1u);
}

// A barred member must leave no trace, neither in the class nor in the owner indexes. If it stayed
// in an owner index, class detection could pick a class because of a member that scripts cannot
// reach.
TEST(RobloxAPIDumpParse, MembersScriptsCannotUseAddNothing) {
  const std::string markers[] = {"[NotScriptable]",        "{" + lock + "RobloxEngine}", "{" + lock + "RobloxScript}",
                                 "{" + lock + "CoreScript}", "{" + lock + "LocalUser}",  "{" + capability + "InternalTest}"};
  for (const std::string& marker : markers) {
    // Names the marker in a failure message, since the assertions below are the same for each pass
    // of the loop.
    SCOPED_TRACE(marker);
    RobloxAPIDump d = parse("Class Instance : <<<ROOT>>>\n"
                            "\tProperty Instance.Secret: string " + marker + "\n"
                            "\tFunction Instance:Hush() -> number " + marker + "\n"
                            "\tEvent Instance.Whisper() " + marker + "\n");
    const RobloxClassInfo* c = d.findClass("Instance");
    EXPECT_TRUE(c->allMembers.empty());
    EXPECT_TRUE(c->properties.empty());
    EXPECT_TRUE(c->methods.empty());
    EXPECT_TRUE(d.fieldOwners.empty());
    EXPECT_TRUE(d.methodOwners.empty());
  }
  // Other security levels and capabilities pass.
  RobloxAPIDump d = parse("Class Instance : <<<ROOT>>>\n"
                          "\tProperty Instance.RobloxLocked: boolean {" + lock + "Plugin}\n"
                          "\tProperty Instance.Sandboxed: boolean {" + capability + "Basic}\n");
  // The word Roblox in the member's own name must not bar it: the levels are matched as part of
  // the marker, and Plugin is not a barred one.
  EXPECT_EQ(*d.propertyType("Instance", "RobloxLocked"), kind(TypeKind::Boolean));
  EXPECT_EQ(*d.propertyType("Instance", "Sandboxed"), kind(TypeKind::Boolean));
}

// Covers which line wins when a member is listed more than once, and how the three stores differ.
// allMembers takes the name even if its type is unusable, properties and methods take it only with
// a usable type, and the owner indexes take it only from a line that is neither deprecated nor
// hidden.
TEST(RobloxAPIDumpParse, DeprecatedAndHiddenMembers) {
  RobloxAPIDump d = parse(
      "Class Instance : <<<ROOT>>>\n"
      "\tProperty Instance.Old: number [Deprecated]\n"         // first entry: stored
      "\tProperty Instance.Old: string [Deprecated]\n"         // never replaces
      "\tProperty Instance.Later: number\n"
      "\tProperty Instance.Later: string [Deprecated]\n"       // never replaces
      "\tProperty Instance.Later2: number [Deprecated]\n"
      "\tProperty Instance.Later2: string\n"                   // any other line does
      "\tProperty Instance.Quiet: Vector3 [Hidden]\n"
      "\tFunction Instance:remove() -> () [Deprecated]\n"
      "\tFunction Instance:children() -> { Instance } [Deprecated]\n"
      "\tFunction Instance:Children() -> { Instance }\n"
      "\tEvent Instance.Changed(property: string)\n"
      "\tProperty Instance.Changed: number\n"
      "\tEvent Instance.Changed(property: string) [Deprecated]\n"  // events always replace
      "\tCallback Instance.OnInvoke(...any) [Hidden]\n"
      "\tProperty Instance.Untyped: Tuple\n");
  const RobloxClassInfo* c = d.findClass("Instance");
  EXPECT_EQ(c->properties.at("Old"), kind(TypeKind::Number));
  EXPECT_EQ(c->properties.at("Later"), kind(TypeKind::Number));
  EXPECT_EQ(c->properties.at("Later2"), kind(TypeKind::String));
  EXPECT_EQ(c->properties.at("Quiet"), named("Vector3"));
  // Three lines fight over this name: the event stores a signal, the plain property replaces it
  // with a number, and the deprecated event puts the signal back. Without the rule that events
  // replace regardless of the tag, the result would be a number.
  EXPECT_EQ(c->properties.at("Changed"), named("RBXScriptSignal"));
  EXPECT_EQ(c->properties.at("OnInvoke"), kind(TypeKind::Function));
  // Tuple yields no type, so there is no property entry, but the loop below still expects the name
  // among the members.
  EXPECT_FALSE(c->properties.contains("Untyped"));
  EXPECT_FALSE(c->methods.contains("remove"));
  EXPECT_EQ(c->methods.at("children"), kind(TypeKind::Table));
  for (const char* name : {"Old", "Later", "Later2", "Quiet", "remove", "children", "Children", "Changed", "OnInvoke",
                           "Untyped"})
    EXPECT_TRUE(c->allMembers.contains(name)) << name;
  // Only lines that are neither deprecated nor hidden make a class an owner.
  EXPECT_FALSE(d.fieldOwners.contains("Old"));
  EXPECT_FALSE(d.fieldOwners.contains("Quiet"));
  EXPECT_FALSE(d.fieldOwners.contains("OnInvoke"));
  EXPECT_FALSE(d.methodOwners.contains("remove"));
  // The first, plain line made Instance an owner, and the deprecated line that follows does not
  // take that back.
  EXPECT_EQ(d.fieldOwners.at("Later"), std::vector<std::string>{"Instance"});
  // Two plain lines name this member, an event and a property, yet the class is listed once.
  EXPECT_EQ(d.fieldOwners.at("Changed"), std::vector<std::string>{"Instance"});
  EXPECT_EQ(d.methodOwners.at("Children"), std::vector<std::string>{"Instance"});
}

TEST(RobloxAPIDumpParse, MemberSeparators) {
  RobloxAPIDump d = parse(
      "Class Instance : <<<ROOT>>>\n"
      "\tProperty Instance.Good: number\n"
      "\tProperty Instance.Bad number\n"           // no ": "
      "\tProperty Instance: Before.Dot\n"          // ": " before the "."
      "\tProperty Instance. : number\n"            // empty name
      "\tEvent Instance.Fired\n"                   // no "("
      "\tFunction Instance.Dotted() -> number\n"   // no ":"
      "\tFunction Instance:NoArrow()\n"            // a member, no result
      "\tFunction Instance:Bind(callback: (number) -> (), n: number) -> boolean\n"
      "\tFunction Instance:Pick(f: (Instance) -> Model) -> boolean\n"
      "\tFunction Instance:Spaced ( a: number )  ->  Vector3\n"
      "\tYieldFunction Instance:Other() -> number\n"
      "\tFunction  Instance:Indented() -> number\n");
  const RobloxClassInfo* c = d.findClass("Instance");
  // Bad, Before.Dot, the empty name, Fired and Dotted fail on their separators, and Other fails
  // because YieldFunction is not a keyword the parser takes. The doubled blank before Indented
  // does no harm.
  EXPECT_EQ(c->allMembers, (TextKeySet{"Good", "NoArrow", "Bind", "Pick", "Spaced", "Indented"}));
  EXPECT_EQ(c->properties.size(), 1u);
  EXPECT_FALSE(c->methods.contains("NoArrow"));
  // The first ") -> " lies inside the parameter list: what follows is no type.
  EXPECT_FALSE(c->methods.contains("Bind"));
  // For Pick the text after that first arrow is "Model) -> boolean". It must be refused as a
  // whole, since reading just its first word would give the method a false Model result.
  EXPECT_FALSE(c->methods.contains("Pick"));
  EXPECT_FALSE(c->methods.contains("Spaced"));  // the arrow must be ") -> "
  EXPECT_EQ(c->methods.at("Indented"), kind(TypeKind::Number));
  // A method whose result can't be read still counts for ownership, so it can serve as evidence
  // for the class.
  EXPECT_EQ(d.methodOwners.at("Bind"), std::vector<std::string>{"Instance"});
}

// The classes appear as Zeta, Alpha, Mid but are listed by name. Zeta declares Shared as both
// property and event and still gets one entry. In Mid the callback counts as a field and the
// function as a method, so Mid appears in both indexes.
TEST(RobloxAPIDumpParse, OwnerListsAreSortedAndUnique) {
  RobloxAPIDump d = parse(
      "Class Zeta : <<<ROOT>>>\n\tProperty Zeta.Shared: number\n\tEvent Zeta.Shared()\n"
      "Class Alpha : <<<ROOT>>>\n\tProperty Alpha.Shared: number\n"
      "Class Mid : <<<ROOT>>>\n\tCallback Mid.Shared()\n\tFunction Mid:Shared() -> ()\n");
  EXPECT_EQ(d.fieldOwners.at("Shared"), (std::vector<std::string>{"Alpha", "Mid", "Zeta"}));
  EXPECT_EQ(d.methodOwners.at("Shared"), std::vector<std::string>{"Mid"});
}

TEST(ParseAPIDumpType, TypeTexts) {
  struct Case {
    const char* text;
    // An empty optional means the text gives no usable type, which differs from a named type
    // nobody knows: bool is accepted as a name, any is not.
    std::optional<InferredType> want;
  };
  const Case cases[] = {
      {"Instance?", named("Instance", true)},
      {"Enum.KeyCode", named("Enum.KeyCode")},
      {"Enum.KeyCode?", named("Enum.KeyCode", true)},
      {"Enum.end", std::nullopt},
      {"Enum.", std::nullopt},
      {"{ Instance }?", kind(TypeKind::Table, true)},
      {"{ [string]: any } [Yields]", kind(TypeKind::Table)},
      {"{[any]: any}", kind(TypeKind::Table)},
      {"{ any", std::nullopt},
      {"{}", std::nullopt},
      {"()", std::nullopt},
      {"(), n: number) -> boolean", std::nullopt},
      {"...any", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"BinaryString", std::nullopt},
      {"SharedString?", std::nullopt},
      {"CoordinateFrame", std::nullopt},
      {"any", std::nullopt},
      {"unknown?", std::nullopt},
      {"void", std::nullopt},
      {"?", std::nullopt},
      {"bool", named("bool")},
      {"boolean", kind(TypeKind::Boolean)},
      {"int", kind(TypeKind::Number)},
      {"float?", kind(TypeKind::Number, true)},
      {"int64", kind(TypeKind::Number)},
      {"double", kind(TypeKind::Number)},
      {"number {ReadSafe}", kind(TypeKind::Number)},
      {" string ", kind(TypeKind::String)},
      {"Function", kind(TypeKind::Function)},
      {"buffer", named("buffer")},
      {"Vector3 [ReadOnly] [NotReplicated]", named("Vector3")},
      {"RaycastResult?", named("RaycastResult", true)},
      {"(CFrame, Vector3)", std::nullopt},
      {"(...any) -> ...any", std::nullopt},
      {"Instance??", std::nullopt},
      {"end", std::nullopt},
      {"Dictionary<string>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseAPIDumpType(c.text), c.want) << '"' << c.text << '"';
}

// Lookups climb from the class through its superclasses, so Part finds ClassName five levels up in
// Object. An unknown or empty class name gives false, an empty string or a null pointer, and is
// not an error.
TEST(RobloxAPIDumpQueries, MembersSubtypesAndAncestors) {
  RobloxAPIDump d = parse(hierarchy);
  EXPECT_TRUE(d.hasMember("Part", "Anchored"));
  EXPECT_TRUE(d.hasMember("Part", "ClassName"));
  EXPECT_FALSE(d.hasMember("Instance", "Anchored"));
  EXPECT_FALSE(d.hasMember("Sparkles", "Name"));
  EXPECT_FALSE(d.hasMember("", "Name"));

  EXPECT_TRUE(d.isSubtype("Part", "BasePart"));
  EXPECT_TRUE(d.isSubtype("Part", "Object"));
  EXPECT_TRUE(d.isSubtype("MeshPart", "PVInstance"));
  // The subtype test is strict: a class is not its own subtype. commonAncestor below differs here
  // and lets either argument be the answer itself.
  EXPECT_FALSE(d.isSubtype("Part", "Part"));
  EXPECT_FALSE(d.isSubtype("BasePart", "Part"));
  EXPECT_FALSE(d.isSubtype("Part", "Model"));
  EXPECT_FALSE(d.isSubtype("", "Instance"));
  EXPECT_FALSE(d.isSubtype("Part", ""));
  EXPECT_FALSE(d.isSubtype("Sparkles", "Instance"));

  // Part climbs over FormFactorPart and MeshPart over TriangleMeshPart. BasePart is the first
  // class the two chains share, although PVInstance, Instance and Object are shared too.
  EXPECT_EQ(d.commonAncestor("Part", "MeshPart"), "BasePart");
  EXPECT_EQ(d.commonAncestor("Part", "Model"), "PVInstance");
  EXPECT_EQ(d.commonAncestor("Model", "Part"), "PVInstance");
  EXPECT_EQ(d.commonAncestor("Part", "BasePart"), "BasePart");
  EXPECT_EQ(d.commonAncestor("Instance", "Part"), "Instance");
  EXPECT_EQ(d.commonAncestor("Part", "AnimationNode"), "Object");
  EXPECT_EQ(d.commonAncestor("Part", "Part"), "Part");
  EXPECT_EQ(d.commonAncestor("Part", "Sparkles"), "");
  EXPECT_EQ(d.commonAncestor("", "Part"), "");

  EXPECT_EQ(*d.propertyType("Part", "Anchored"), kind(TypeKind::Boolean));
  EXPECT_EQ(*d.propertyType("Part", "Parent"), named("Instance", true));
  // Events live in the same table as properties, typed as signals, so one lookup serves both.
  EXPECT_EQ(*d.propertyType("Model", "Highlighted"), named("RBXScriptSignal"));
  // Model branches off at PVInstance and never passes BasePart, so the lookup ends in a null
  // pointer. The dereferences above rely on the member being found.
  EXPECT_EQ(d.propertyType("Model", "Anchored"), nullptr);
  EXPECT_EQ(*d.methodReturnType("MeshPart", "GetPivot"), named("CFrame"));
  EXPECT_EQ(*d.methodReturnType("Part", "FindFirstChild"), named("Instance", true));
  EXPECT_EQ(d.methodReturnType("Part", "ApplyImpulse"), nullptr);  // no result
  EXPECT_EQ(d.methodReturnType("Sparkles", "FindFirstChild"), nullptr);
}

// Superclass names come from the text, so a chain can loop. Each query has to end on such input:
// the lookups for a missing member would otherwise go round forever, and the test would hang and
// not fail.
TEST(RobloxAPIDumpQueries, CyclicSuperclassChainsEnd) {
  RobloxAPIDump d = parse(
      "Class A : B\n\tProperty A.Here: number\n"
      "Class B : A\n"
      "Class Self : Self\n");
  EXPECT_TRUE(d.hasMember("B", "Here"));
  EXPECT_FALSE(d.hasMember("B", "Missing"));
  EXPECT_FALSE(d.hasMember("Self", "Missing"));
  EXPECT_FALSE(d.isSubtype("A", "C"));
  EXPECT_TRUE(d.isSubtype("A", "B"));
  // Even a class that names itself as its superclass does not become its own subtype.
  EXPECT_TRUE(d.isSubtype("Self", "Self") == false);
  EXPECT_EQ(d.commonAncestor("A", "Self"), "");
  // In this loop each class is above the other, so both would qualify. The answer is the second
  // argument, which shows that the order of arguments matters once the chain is cyclic.
  EXPECT_EQ(d.commonAncestor("A", "B"), "B");
  EXPECT_EQ(d.propertyType("B", "Missing"), nullptr);
  EXPECT_EQ(d.methodReturnType("Self", "Missing"), nullptr);
}

// Runs the whole path from used members to a class: collect the owners of each member, keep those
// that have every used member, then fold several candidates into their common ancestor. Without
// userdata, weak evidence such as one generic or short name gives no answer.
TEST(RobloxAPIDumpQueries, DetectClassFromEvidence) {
  RobloxAPIDump d = parse(hierarchy);
  struct Case {
    const char* what;
    bool userdata;
    // The cases fill these three sets by position, so changing their order would silently turn
    // reads into writes or methods into fields.
    EvidenceNames read, written, methods;
    const char* want;
  };
  // Size with Name shows the filter: the owners are BasePart and Instance, but Instance has no
  // Size while BasePart inherits Name, so BasePart remains. Highlighted shows the fold: BasePart
  // and Model meet in PVInstance, which is widened to Instance. That widening is for folded
  // results only, since GetPivot, with PVInstance as its sole owner, keeps it. GetParameter folds
  // Instance and AnimationNode into Object, which is too general to be an answer.
  const Case cases[] = {
      {"nothing used", true, {}, {}, {}, ""},
      {"a long field only one class declares", false, {"Anchored"}, {}, {}, "BasePart"},
      {"written fields count as well", false, {}, {"Anchored"}, {}, "BasePart"},
      {"a method only one class declares", false, {}, {}, {"ScaleTo"}, "Model"},
      {"a single candidate PVInstance stays", false, {}, {}, {"GetPivot"}, "PVInstance"},
      {"a generic field alone", false, {"Name"}, {}, {}, ""},
      {"a generic field on userdata", true, {"Name"}, {}, {}, "Instance"},
      {"a short one-class field is not distinctive", false, {"Size"}, {}, {}, ""},
      {"two lists go on", false, {"Size", "Name"}, {}, {}, "BasePart"},
      {"candidates must have every member", false, {"Anchored", "PrimaryPart"}, {}, {}, ""},
      {"inherited members count", false, {"Anchored"}, {}, {"FindFirstChild"}, "BasePart"},
      {"Part and MeshPart meet in BasePart", true, {"RenderFidelity"}, {}, {}, "BasePart"},
      {"BasePart and Model meet in PVInstance, answered as Instance", true, {"Highlighted"}, {}, {}, "Instance"},
      {"a fold that reaches Object gives nothing", true, {}, {}, {"GetParameter"}, ""},
      {"Object is never a candidate", false, {}, {}, {"IsA"}, ""},
      {"unknown members give no lists", true, {"Wobble"}, {}, {"Wiggle"}, ""},
      {"an unknown member rules every candidate out", false, {"Anchored", "Wobble"}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    ParamEvidence e;
    e.isUserdata = c.userdata;
    e.fieldsRead = c.read;
    e.fieldsWritten = c.written;
    e.methodsCalled = c.methods;
    EXPECT_EQ(d.detectClassFromEvidence(e), c.want) << c.what;
  }
}

// Field queries look at the read and written sets together, while methods are kept apart: Dot is
// no field and X is no method.
TEST(ParamEvidenceQueries, FieldsAreReadOrWritten) {
  ParamEvidence e;
  e.fieldsRead = {"X", "Name"};
  e.fieldsWritten = {"Size", "Name"};
  e.methodsCalled = {"Dot"};
  EXPECT_TRUE(e.hasField("X"));
  EXPECT_TRUE(e.hasField("Size"));
  EXPECT_FALSE(e.hasField("Dot"));
  EXPECT_TRUE(e.hasMethod("Dot"));
  EXPECT_FALSE(e.hasMethod("X"));
  EXPECT_TRUE(e.hasAnyField({"Y", "Size"}));
  EXPECT_FALSE(e.hasAnyField({"Y", "Z"}));
  EXPECT_FALSE(e.hasAnyField({}));
  EXPECT_TRUE(e.hasAnyMethod({"Cross", "Dot"}));
  EXPECT_FALSE(e.hasAnyMethod({"Cross"}));
  // Name was both read and written but counts once, which makes three with X and Size.
  EXPECT_EQ(e.countFields({"X", "Y", "Name", "Size"}), 3u);
  // The count goes over the names asked for, so a name listed twice in the question counts twice.
  EXPECT_EQ(e.countMethods({"Dot", "Cross", "Dot"}), 2u);
  EXPECT_EQ(e.allFields(), (EvidenceNames{"Name", "Size", "X"}));
  // Names of one length that differ, and a set longer than the ones walked
  // name by name, answer alike.
  EXPECT_FALSE(e.hasAnyField({"Nome", "Sise", "Y"}));
  // Brings the written set from two names to twelve, while the read set stays at two. The queries
  // below thus meet one long and one short set.
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}) e.fieldsWritten.emplace(name);
  // Guards the purpose of the test: if the limit grew to twelve or more, the long set would no
  // longer be covered and this line would stop the test.
  ASSERT_GT(e.fieldsWritten.size(), ParamEvidence::kSteppedNames);
  EXPECT_TRUE(e.hasAnyField({"Q", "J"}));
  // X is only in the short read set, so a miss in the long written set must not end the search.
  EXPECT_TRUE(e.hasAnyField({"Q", "X"}));
  EXPECT_FALSE(e.hasAnyField({"Q", "K", "Nome"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::types
