/*
 * Checks three functions that turn text into names: one lowers the leading capitals of a name, one
 * derives a variable name from the expression on the right of an assignment, and one makes an
 * identifier out of a script's title. The short inputs sit in tables of input and wanted text,
 * with one call per row, and an empty wanted text means that no name is given. The expectations
 * are non-fatal, so a failing row does not hide the rows after it. Inputs are bytes and need not
 * be valid UTF-8, which is why several rows hold broken or non-ASCII sequences.
 */
#include "decompiler/text/rhs_names.h"

#include <gtest/gtest.h>

#include <string>

namespace mordwyn::decompiler::text {
namespace {

// A lone leading capital is lowered. In a longer run, the last capital stays when a small letter
// follows, because it opens the next word: in "UIList" the run is U, I, L, and L belongs to
// "List", which gives "uiList". "ABC" has no such word after it and is lowered whole.
TEST(LowerCamel, Cases) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"Part", "part"},
      {"UIList", "uiList"},
      {"UI", "ui"},
      {"CFrame", "cFrame"},
      {"HTTPService", "httpService"},
      {"part", "part"},
      {"X", "x"},
      {"ABC", "abc"},
      {"A1", "a1"},
      {"_Part", "_Part"},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                // Été: a non-ASCII capital
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},                  // ΣΣ, all capitals
      {"\xC4\xB0x", "ix"},                                       // İ lowers to a plain i
      {"\xFFPart", "\xFFPart"},                                  // an invalid byte is no capital
  };
  for (const auto& c : cases) EXPECT_EQ(lowerCamel(c.in), c.want) << c.in;
}

// One case per rule, in rule order, then cases where an earlier rule must
// win over a later one or a rule declines and hands over to the next.
TEST(InferNameFromRHS, RulesInOrder) {
  // The label is only printed when a row fails. The function returns a name and not the rule that
  // produced it, so a row proves its rule only if no other rule would give the same text.
  struct Case {
    const char* rule;
    std::string in, want;
  };
  // Casing differs by rule: services and required modules keep theirs ("Players", "Signal"), while
  // classes, children and fields pass to lower camel ("PlayerGui" gives "playerGui"). A hex escape
  // takes in every hex digit after it, so the long s row splits its literal before "ervice", whose
  // "e" would otherwise join the escape.
  const Case cases[] = {
      {"empty", "  \t ", ""},
      {"1 GetService", R"(game:GetService("Players"))", "Players"},
      {"1 trimmed first", "  game:GetService(\"RunService\")\n", "RunService"},
      {"2 getService any case", R"(Foo.Bar.GETSERVICE( game ,  "ReplicatedStorage" ))", "ReplicatedStorage"},
      {"2 plain call", R"(getservice(game, "Workspace"))", "Workspace"},
      {"2 Unicode case folds", "\xE2\x84\xAA.get\xC5\xBF" "ervice(game, \"Lighting\")", "Lighting"},  // Kelvin sign, long s
      {"2 needs game", R"(getService(workspace, "X"))", ""},
      {"3 LocalPlayer or", "Players.LocalPlayer or Players.PlayerAdded:Wait()", "localPlayer"},
      {"4 require of a found child", R"(require(script.Parent:WaitForChild("Signal")))", "Signal"},
      {"4 FindFirstChild", R"(require(a.b:FindFirstChild("Util")))", "Util"},
      {"5 require of a field", "require(game.ReplicatedStorage.Modules.Maid)", "Maid"},
      {"5 any byte in the path", "require(x[\"\xFF\xC3\xA9\"].Maid)", "Maid"},  // invalid UTF-8 still matches "."
      {"4 an empty path", R"(require(:FindFirstChild("Util")))", "Util"},
      {"4 a name opening with a digit", R"(require(a:WaitForChild("2d")))", ""},
      {"4 another method", R"(require(a:GetChild("Util")))", ""},
      {"5 an empty path", "require(.Maid)", "Maid"},
      {"5 a line break in the path", "require(a\n.Maid)", ""},
      {"5 a name opening with a digit", "require(a.b.2d)", ""},
      {"5 a call after the name", "require(a.Maid())", ""},
      {"6 Instance.new", R"(Instance.new("Part"))", "part"},
      {"6 with parent", R"(Instance.new("UIListLayout", frame))", "uiListLayout"},
      {"7 same classes", R"(if big then Instance.new("Part") else Instance.new("Part", x))", "part"},
      {"7 different classes", R"(if big then Instance.new("Part") else Instance.new("Model"))", ""},
      {"7 declines to 8",
       R"(if c then Instance.new("Part") else Instance.new("Model"):FindFirstChild("Handle"))", "handle"},
      {"8 WaitForChild with time-out", R"(player:WaitForChild("PlayerGui", 5))", "playerGui"},
      {"8 FindFirstChildWhichIsA", R"(model:FindFirstChildWhichIsA("BasePart"))", "basePart"},
      {"8 followed by another call", R"(x:WaitForChild("Gui"):Clone())", ""},
      {"9 QueryDescendants", R"(workspace:QueryDescendants("Part"):Get())", "descendants"},
      {"10 coroutine.create", "coroutine.create(function() end)", "co"},
      {"11 Connect", "part.Touched:Connect(function(hit) end)", "touchedConn"},
      {"12 user class", "Signal.new()", "signal"},
      {"12 datatype declines", "Vector3.new(1, 2, 3)", ""},
      {"12 datatype Instance", "Instance.new(x)", ""},
      {"13 setmetatable", "setmetatable({}, Class)", "self"},
      {"13 fields inside", "setmetatable({ a = 1, b = {2} }, Meta)", "self"},
      {"14 GetFastFlag", R"(game:GetFastFlag("NewUI"))", "FFlagNewUI"},
      {"14 getUserFlag", R"(getUserFlag("Beta"))", "FFlagBeta"},
      {"15 dotted path", "game.Players.LocalPlayer", "localPlayer"},
      {"15 one-letter field", "vec.X", ""},
      {"15 names of any bytes a name holds", "_G.config2.volume_3", "volume_3"},
      {"15 an index in the path", "a.list[1].value", ""},
      {"15 an empty name", "a..value", ""},
      {"15 a trailing dot", "a.value.", ""},
      {"15 a leading dot", ".a.value", ""},
      {"15 a name opening with a digit", "a.2value", ""},
      {"15 Enum", "Enum.KeyCode.Space", ""},
      {"15 needs a dot", "Players", ""},
      {"none", "a + b", ""},
      // Precedence.
      {"1 before 15", R"(game:GetService("Players"))", "Players"},
      {"4 before 5", R"(require(script.Modules:WaitForChild("Net")))", "Net"},
      {"6 before 12", R"(Instance.new("Folder"))", "folder"},
      {"8 before 11", R"(x.Changed:Connect(f):FindFirstChild("Y"))", "y"},
      {"11 before 12", "Thing.new().Fired:Connect(cb)", "firedConn"},
  };
  for (const auto& c : cases) EXPECT_EQ(inferNameFromRHS(c.in), c.want) << c.rule << ": " << c.in;
}

// A several-kilobyte function literal must not slow the patterns down.
TEST(InferNameFromRHS, LongInputs) {
  // Each round adds 46 bytes, so the body grows to about 184,000 bytes, with five unmatched
  // parentheses inside a string and a child lookup on each line.
  std::string body = "function(a)\n";
  for (int i = 0; i < 4000; ++i) body += "    x = x .. \"(((((\" .. y:FindFirstChild(\"a\")\n";
  body += "end";
  // No name comes out, although 4000 lines end in a FindFirstChild call: the whole text ends in
  // "end", and a lookup counts only when it closes the expression.
  EXPECT_EQ(inferNameFromRHS(body), "");
  EXPECT_EQ(inferNameFromRHS("if " + std::string(20000, 'a') + " then Instance.new(\"Part\") else Instance.new(\"Part\")"),
            "part");
  // The braces do not balance here, 20,001 opening against one closing, and the name is still
  // "self".
  EXPECT_EQ(inferNameFromRHS("setmetatable({" + std::string(20000, '{') + "}, M)"), "self");
}

// Text that is already an identifier is kept, unless it is reserved or only underscores. Other
// text is rebuilt: each inner run of other characters becomes one underscore, a leading digit gets
// one in front, and trailing underscores go. "2D Camera" becomes "2D_Camera" and then
// "_2D_Camera". The reserved word check must also follow the rebuild: "for!" becomes "for_", then
// "for", and ends as no name.
TEST(SanitizeScriptName, Cases) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t ", ""},
      {"___", ""},
      {"end", ""},
      {"  PlayerModule  ", "PlayerModule"},
      {"Main Script", "Main_Script"},
      {"Main  --  Script", "Main_Script"},
      {"2D Camera", "_2D_Camera"},
      {"\xE2\x98\x85\xE2\x98\x85", ""},   // only other characters
      {"\xE2\x98\x85Star", "Star"},       // leading other bytes are dropped
      {"trail_", "trail_"},              // an identifier stays as it is
      {"trail!_", "trail"},              // a rebuilt name loses trailing underscores
      {"a-b-", "a_b"},
      {"__init", "__init"},
      {"for loop", "for_loop"},
      {"for!", ""},                      // rebuilt into a reserved word
      {"!!", ""},
      {"_-_", ""},
      {"Caf\xC3\xA9", "Caf"},
      {"\xC2\xA0Name\xE3\x80\x80", "Name"},  // Unicode blanks are trimmed
      {"9", "_9"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeScriptName(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace mordwyn::decompiler::text
