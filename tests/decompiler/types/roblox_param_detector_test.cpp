/*
 * Describes how a parameter is used, as fields, methods and guards, and checks which Roblox type
 * name the detector answers, with an empty string for no decision. Tables of uses are turned into
 * evidence and run against the detector, first without an API description, so that only the
 * built-in rules can answer, and then with a small parsed one. Together the tables fix an order of
 * precedence: guards, class member rules, datatype rules or the description, and the general
 * Instance rule near the end. The last test reaches the detector through the type registry instead
 * of calling it directly.
 */
#include "decompiler/types/roblox_param_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/types/roblox_api_dump.h"
#include "decompiler/types/type_registry.h"

namespace mordwyn::decompiler::types {
namespace {

// Shorthand for one parameter's uses. The defaults let a case name just the parts it needs.
// Designated initializers must follow the declaration order, so moving a field here breaks the
// cases that name it together with another.
struct Uses {
  std::vector<std::string> fields = {};
  std::vector<std::string> methods = {};
  bool userdata = false;
  std::vector<std::string> typeofGuards = {};
  std::vector<std::string> isaGuards = {};
  std::vector<std::string> fieldsWritten = {};
};

// Copies the lists into the evidence sets, where order and repeats no longer matter. Reads and
// writes stay in separate sets, which lets one case prove that a written WalkSpeed counts like a
// read one.
ParamEvidence evidence(const Uses& u) {
  ParamEvidence e;
  e.isUserdata = u.userdata;
  e.fieldsRead.insert(u.fields.begin(), u.fields.end());
  e.fieldsWritten.insert(u.fieldsWritten.begin(), u.fieldsWritten.end());
  e.methodsCalled.insert(u.methods.begin(), u.methods.end());
  e.typeofGuards.insert(u.typeofGuards.begin(), u.typeofGuards.end());
  e.isAGuards.insert(u.isaGuards.begin(), u.isaGuards.end());
  return e;
}

struct Case {
  const char* what;
  Uses uses;
  const char* want;
};

// A null dump limits the detector to its built-in rules. The expectation does not abort, so one
// wrong row still lets the later rows run, and the label tells which one failed.
void expectAnswers(const std::vector<Case>& cases, const RobloxAPIDump* dump) {
  for (const Case& c : cases) EXPECT_EQ(detectRobloxParamTypeWithDump(evidence(c.uses), dump), c.want) << c.what;
}

// A single IsA guard decides first, then a single typeof guard, both ahead of the members. Two
// guards of one kind contradict each other and are skipped, which is why Part and Model together
// fall through to Humanoid by way of Health and MaxHealth. A guard naming an unknown class or a
// plain Luau type gives no answer by itself.
TEST(RobloxParamDetector, GuardsComeFirst) {
  // typeof Instance does not settle the class but narrows the search: class rules still run,
  // datatype rules don't. R, G and B would make a Color3 elsewhere, yet here they end as Instance.
  expectAnswers(
      {
          {"IsA guard beats Humanoid members", {.fields = {"Health", "MaxHealth"}, .isaGuards = {"Part"}}, "Part"},
          {"two IsA guards skip the rule", {.fields = {"Health", "MaxHealth"}, .isaGuards = {"Part", "Model"}},
           "Humanoid"},
          {"an IsA guard that names no class", {.isaGuards = {"Gadget"}}, ""},
          {"typeof guard beats members", {.fields = {"Anchored"}, .typeofGuards = {"Vector3"}}, "Vector3"},
          {"typeof guard of a Luau type is ignored", {.typeofGuards = {"number"}}, ""},
          {"two typeof guards skip the rule", {.typeofGuards = {"Vector3", "CFrame"}}, ""},
          {"typeof Instance lets member rules decide", {.fields = {"Health", "MaxHealth"}, .typeofGuards = {"Instance"}},
           "Humanoid"},
          {"typeof Instance skips the datatypes", {.fields = {"R", "G", "B"}, .typeofGuards = {"Instance"}},
           "Instance"},
          {"typeof Instance alone", {.typeofGuards = {"Instance"}}, "Instance"},
          {"IsA guard beats typeof guard", {.typeofGuards = {"Vector3"}, .isaGuards = {"Model"}}, "Model"},
      },
      nullptr);
}

// The rules run in a fixed order and the first match wins, so rows using members of two classes
// guard that order: UserId with WalkSpeed is a Player, AnchorPoint with PrimaryPart a GuiObject.
// Moving a rule can change these answers even if its conditions stay the same.
TEST(RobloxParamDetector, MemberRulesInOrder) {
  // Many rules have two strengths. A distinctive member such as WalkSpeed is enough alone, while a
  // common one such as Health needs a partner like Died or a value known to be userdata. The rows
  // ending in an empty string hold the lower edge, because a plain table can have those names too.
  // PivotTo on userdata means Model, but Anchored beside it turns the answer to BasePart.
  expectAnswers(
      {
          {"Player by method", {.methods = {"Kick"}}, "Player"},
          {"Player by field", {.fields = {"UserId"}}, "Player"},
          {"Player: userdata with TeamColor", {.fields = {"TeamColor"}, .userdata = true}, "Player"},
          {"Player: TeamColor and Name are not enough", {.fields = {"TeamColor", "Name"}}, ""},
          {"Player: TeamColor with Backpack", {.fields = {"TeamColor", "Backpack"}}, "Player"},
          {"Player: Character alone is not enough", {.fields = {"Character"}}, ""},
          {"Player before Humanoid", {.fields = {"UserId", "WalkSpeed"}}, "Player"},
          {"Humanoid by method", {.methods = {"TakeDamage"}}, "Humanoid"},
          {"Humanoid by field", {.fields = {"WalkSpeed"}}, "Humanoid"},
          {"Humanoid: userdata with Health", {.fields = {"Health"}, .userdata = true}, "Humanoid"},
          {"Humanoid: Health alone is not enough", {.fields = {"Health"}}, ""},
          {"Humanoid: Health with Died", {.fields = {"Health", "Died"}}, "Humanoid"},
          {"Humanoid: a written field counts", {.fieldsWritten = {"WalkSpeed"}}, "Humanoid"},
          {"Camera by method", {.methods = {"WorldToViewportPoint"}}, "Camera"},
          {"Camera by field", {.fields = {"FieldOfView"}}, "Camera"},
          {"RemoteEvent", {.methods = {"FireServer"}}, "RemoteEvent"},
          {"RemoteEvent by field", {.fields = {"OnServerEvent"}}, "RemoteEvent"},
          {"RemoteFunction", {.methods = {"InvokeServer"}}, "RemoteFunction"},
          {"RemoteFunction by field", {.fields = {"OnClientInvoke"}}, "RemoteFunction"},
          {"ProximityPrompt", {.fields = {"HoldDuration"}}, "ProximityPrompt"},
          {"Sound by field", {.fields = {"SoundId"}}, "Sound"},
          {"Sound by method and field", {.fields = {"Volume"}, .methods = {"Play"}}, "Sound"},
          {"Sound: Play alone is not enough", {.methods = {"Play"}}, ""},
          {"ParticleEmitter by field", {.fields = {"LightEmission"}}, "ParticleEmitter"},
          {"ParticleEmitter by Emit and Rate", {.fields = {"Rate"}, .methods = {"Emit"}}, "ParticleEmitter"},
          {"AnimationTrack", {.methods = {"AdjustSpeed"}}, "AnimationTrack"},
          {"Animator", {.methods = {"LoadAnimation"}}, "Animator"},
          {"Animator by field", {.fields = {"AnimationPlayed"}}, "Animator"},
          {"Tween by field", {.fields = {"PlaybackState"}}, "Tween"},
          {"Tween: userdata Completed and Play", {.fields = {"Completed"}, .methods = {"Play"}, .userdata = true},
           "Tween"},
          {"Tween: Completed and Play without userdata", {.fields = {"Completed"}, .methods = {"Play"}}, ""},
          {"Tool by field", {.fields = {"ToolTip"}}, "Tool"},
          {"Tool: Equipped alone is not enough", {.fields = {"Equipped"}}, ""},
          {"Tool: Equipped and Unequipped", {.fields = {"Equipped", "Unequipped"}}, "Tool"},
          {"GuiObject by method", {.methods = {"TweenPosition"}}, "GuiObject"},
          {"GuiObject by field", {.fields = {"BackgroundColor3"}}, "GuiObject"},
          {"Model by method", {.methods = {"GetBoundingBox"}}, "Model"},
          {"Model by field", {.fields = {"PrimaryPart"}}, "Model"},
          {"Model: userdata PivotTo", {.methods = {"PivotTo"}, .userdata = true}, "Model"},
          {"BasePart: PivotTo with Anchored", {.fields = {"Anchored"}, .methods = {"PivotTo"}, .userdata = true},
           "BasePart"},
          {"Model before BasePart", {.fields = {"PrimaryPart", "Anchored"}}, "Model"},
          {"BasePart by method", {.methods = {"ApplyImpulse"}}, "BasePart"},
          {"BasePart by field", {.fields = {"Anchored"}}, "BasePart"},
          {"BasePart: userdata Position and Size", {.fields = {"Position", "Size"}, .userdata = true}, "BasePart"},
          {"BasePart: CFrame and Size", {.fields = {"CFrame", "Size"}}, "BasePart"},
          {"BasePart: Position and Size without userdata", {.fields = {"Position", "Size"}}, ""},
          {"GuiObject before Model", {.fields = {"AnchorPoint", "PrimaryPart"}}, "GuiObject"},
      },
      nullptr);
}

// Datatype rules come after the class rules: CFrame and Size give BasePart even when ToWorldSpace,
// a CFrame method, is called as well.
TEST(RobloxParamDetector, DatatypeRulesAndInstance) {
  // Short names need more support. R, G and B together make a Color3, but R and G do so only on
  // userdata. Width, Height and X without userdata stay undecided. The same holds for calls:
  // Connect needs Wait or userdata, and Disconnect needs Connected or userdata. Name and Parent
  // are so common that the Instance rule takes them on userdata only.
  expectAnswers(
      {
          {"CFrame by method", {.methods = {"ToWorldSpace"}}, "CFrame"},
          {"CFrame by field", {.fields = {"LookVector"}}, "CFrame"},
          {"CFrame: userdata Inverse and Position", {.fields = {"Position"}, .methods = {"Inverse"}, .userdata = true},
           "CFrame"},
          {"Color3 by method", {.methods = {"ToHSV"}}, "Color3"},
          {"Color3: R G B", {.fields = {"R", "G", "B"}}, "Color3"},
          {"Color3: userdata R G", {.fields = {"R", "G"}, .userdata = true}, "Color3"},
          {"Color3: R G without userdata", {.fields = {"R", "G"}}, ""},
          {"UDim2", {.fields = {"Width", "Height", "X"}, .userdata = true}, "UDim2"},
          {"UDim2 needs userdata", {.fields = {"Width", "Height", "X"}}, ""},
          {"UDim", {.fields = {"Scale", "Offset"}, .userdata = true}, "UDim"},
          {"RaycastResult", {.fields = {"Instance", "Position", "Normal"}}, "RaycastResult"},
          {"Random", {.methods = {"NextInteger"}}, "Random"},
          {"signal by ConnectParallel", {.methods = {"ConnectParallel"}}, "RBXScriptSignal"},
          {"signal: Connect alone is not enough", {.methods = {"Connect"}}, ""},
          {"signal: Connect and Wait", {.methods = {"Connect", "Wait"}}, "RBXScriptSignal"},
          {"signal: userdata Connect", {.methods = {"Connect"}, .userdata = true}, "RBXScriptSignal"},
          {"connection: Disconnect and Connected", {.fields = {"Connected"}, .methods = {"Disconnect"}},
           "RBXScriptConnection"},
          {"connection: userdata Disconnect", {.methods = {"Disconnect"}, .userdata = true}, "RBXScriptConnection"},
          {"connection: Disconnect alone", {.methods = {"Disconnect"}}, ""},
          {"BasePart before CFrame", {.fields = {"CFrame", "Size"}, .methods = {"ToWorldSpace"}}, "BasePart"},
          {"Instance by method", {.methods = {"FindFirstChild"}}, "Instance"},
          {"Instance by field", {.fields = {"ClassName"}}, "Instance"},
          {"Instance: userdata Name and Parent", {.fields = {"Name", "Parent"}, .userdata = true}, "Instance"},
          {"Instance: Name and Parent without userdata", {.fields = {"Name", "Parent"}}, ""},
          {"nothing", {}, ""},
      },
      nullptr);
}

// A catalogue in which only the description can tell the class.
constexpr char kCatalogue[] =
    "Class Object : <<<ROOT>>>\n"
    "Class Instance : Object\n"
    "\tProperty Instance.Name: string\n"
    "\tFunction Instance:FindFirstChild(name: string) -> Instance?\n"
    "Class Sparkles : Instance\n"
    "\tProperty Sparkles.SparkleColor: Color3\n"
    "Class Fire : Instance\n"
    "\tProperty Fire.Heat: number\n"
    "\tProperty Fire.SecondaryColor: Color3\n"
    "\tProperty Fire.Size: number\n"
    "Class Smoke : Instance\n"
    "\tProperty Smoke.RiseVelocity: number\n"
    "\tProperty Smoke.Size: number\n";

// Shows where the description fits in: after the built-in member rules and before the general
// Instance rule. SparkleColor with FindFirstChild must give Sparkles, since the Instance rule
// would otherwise hide the more exact class.
TEST(RobloxParamDetector, DescriptionDecidesBeforeInstance) {
  auto parsed = parseRobloxAPIDump(kCatalogue);
  // Stops the test on a parse failure, because the next line dereferences the result. The
  // reference taken there points into parsed, which has to outlive the calls that use it.
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const RobloxAPIDump& dump = *parsed;
  // Heat belongs to Fire alone but is too short to decide without userdata, whereas SecondaryColor
  // is long enough. Size is declared by both Fire and Smoke, so on userdata the two fold into
  // Instance. RiseVelocity with Heat fits neither class, as each lacks the other's member.
  // Anchored is absent from this catalogue, so the BasePart answer can come only from the built-in
  // rules.
  expectAnswers(
      {
          {"a member only the description knows", {.fields = {"SparkleColor"}}, "Sparkles"},
          {"a class only the description knows, by IsA", {.isaGuards = {"Sparkles"}}, "Sparkles"},
          {"member rules go first", {.fields = {"SparkleColor", "Anchored"}}, "BasePart"},
          {"the description beats the Instance rule", {.fields = {"SparkleColor"}, .methods = {"FindFirstChild"}},
           "Sparkles"},
          {"after a typeof Instance guard", {.fields = {"SecondaryColor"}, .typeofGuards = {"Instance"}}, "Fire"},
          {"a short member of one class alone", {.fields = {"Heat"}}, ""},
          {"no class has every member", {.fields = {"RiseVelocity", "Heat"}}, ""},
          {"the common ancestor of several candidates", {.fields = {"Size"}, .userdata = true}, "Instance"},
          {"several candidates without userdata", {.fields = {"Size"}}, ""},
          {"nothing known to the description", {.methods = {"FindFirstChild"}}, "Instance"},
      },
      &dump);
  // Without the description the same uses decide less.
  EXPECT_EQ(detectRobloxParamTypeWithDump(evidence({.fields = {"SparkleColor"}}), nullptr), "");
  // An IsA guard is believed only if its class is known. Sparkles is not among the built-in names,
  // so the guard that decided above has no effect here.
  EXPECT_EQ(detectRobloxParamTypeWithDump(evidence({.isaGuards = {"Sparkles"}}), nullptr), "");
}

// Checks the path other code takes: look up the detector by name, then call its callback with
// evidence alone. The caller passes no description, so the registered callback must supply its
// own.
TEST(RobloxParamDetector, TheRegisteredSystemUsesTheCarriedDescription) {
  auto roblox = lookupExternalTypeDetector("roblox");
  ASSERT_NE(roblox, nullptr);
  // The callback is checked before use because calling an empty one would throw and hide the real
  // cause.
  ASSERT_TRUE(roblox->detectParamType);
  EXPECT_EQ(roblox->name, "roblox");
  const ParamEvidence part = evidence({.fields = {"Anchored"}});
  // Anchored is covered by a built-in rule, so this answer does not depend on which description is
  // carried.
  EXPECT_EQ(roblox->detectParamType(part), "BasePart");
  EXPECT_EQ(roblox->detectParamType(ParamEvidence{}), "");
  // The carried description may be absent or may not list this class. The check runs only where
  // the description can prove that it is being used, and the test passes without it otherwise.
  if (defaultRobloxAPIDump() != nullptr && defaultRobloxAPIDump()->hasClass("Sparkles")) {
    EXPECT_EQ(roblox->detectParamType(evidence({.isaGuards = {"Sparkles"}})), "Sparkles");
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::types
