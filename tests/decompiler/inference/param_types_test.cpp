// Parameter evidence and parameter types, on hand-made type information and
// on functions compiled from small Luau programs with type information.
#include "decompiler/inference/param_types.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/bytecode/type_info.h"
#include "decompiler/inference/collect_param_evidence.h"
#include "decompiler/types/roblox_api_dump.h"
#include "decompiler/types/roblox_type_system.h"
#include "decompiler/types/type_registry.h"
#include "decompiler/flow/facts_code.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler::inference {
namespace {

using Tags = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;
using Texts = std::vector<std::string>;

TEST(VectorRule, NeedsVectorMembersAndEnoughAxes) {
  struct Case {
    const char* what;
    Names fields;
    Names methods;
    bool want;
  };
  // Two axes in either letter case are enough. A single axis needs Dot, Cross or Unit beside it,
  // while Magnitude or Lerp does not settle it, and one member foreign to vectors, such as Name or
  // Destroy, rejects the whole set however many axes were seen.
  const Case cases[] = {
      {"two axes", {"X", "Y"}, {}, true},
      {"lower-case axes", {"x", "z"}, {}, true},
      {"one axis and Dot", {"X"}, {"Dot"}, true},
      {"one axis and Magnitude", {"Z"}, {}, false},
      {"one axis and Unit", {"X", "Unit"}, {}, true},
      {"one axis and Cross", {"y"}, {"Cross"}, true},
      {"one axis and Lerp", {"X"}, {"Lerp"}, false},
      {"a non-vector member", {"X", "Y", "Name"}, {}, false},
      {"a non-vector method", {"X", "Y"}, {"Destroy"}, false},
      {"no axis", {"Magnitude"}, {"Dot"}, false},
      {"nothing used", {}, {}, false},
  };
  for (const Case& c : cases) {
    types::ParamEvidence e;
    e.isUserdata = true;
    e.fieldsRead.insert(c.fields.begin(), c.fields.end());
    e.methodsCalled.insert(c.methods.begin(), c.methods.end());
    EXPECT_EQ(isVectorEvidence(e), c.want) << c.what;
  }
  // Only fieldsWritten is filled here, so a parameter whose axes are assigned but not read must
  // still pass the rule.
  types::ParamEvidence written;
  written.fieldsWritten = {"X", "Y"};
  EXPECT_TRUE(isVectorEvidence(written)) << "written fields count";
}

// One compiled program and the facts of its named functions.
class CompiledProgram {
 public:
  // Compiles and parses in one step. Either stage can fail: the result is then nullopt and *error
  // holds the message, which COMPILE_OR_SKIP prints.
  static std::optional<CompiledProgram> compile(const std::string& source, const std::string& options,
                                                std::string* error) {
    auto data = testing::compileLuau(source, options, error);
    if (!data) return std::nullopt;
    auto parsed = bytecode::parseBytecode(std::string_view(*data));
    if (!parsed.ok()) {
      *error = parsed.error().message;
      return std::nullopt;
    }
    CompiledProgram p;
    // The bytecode lives on the heap, so references from proto() and bytecode() stay valid when
    // the program object is moved out through the optional.
    p.bytecode_ = std::make_unique<bytecode::Bytecode>(std::move(*parsed));
    return p;
  }

  // Finds the first prototype with this debug name, which for `function M.alias` is "alias"
  // without the table. ADD_FAILURE does not stop the test, so callers must check for -1 before
  // they use the index.
  int index(const std::string& name) const {
    for (std::size_t i = 0; i < bytecode_->protos.size(); ++i)
      if (bytecode_->protos[i].debugName == name) return static_cast<int>(i);
    ADD_FAILURE() << "no function " << name;
    return -1;
  }
  // at() throws on a bad index; a -1 from index() becomes a huge unsigned value here and is caught
  // the same way.
  const bytecode::Proto& proto(int i) const { return bytecode_->protos.at(static_cast<std::size_t>(i)); }
  const bytecode::Bytecode& bytecode() const { return *bytecode_; }

  // Computes facts with a null type resolver, the last member of the source. The facts therefore
  // come without resolved parameter types, and the tests pass them to resolveParamTypes or
  // collectParamEvidence themselves.
  flow::Facts factsOf(int i) const {
    auto f = flow::computeFacts(flow::FactSource{*bytecode_, false, nullptr, nullptr}, i);
    EXPECT_TRUE(f.ok()) << f.error().message;
    // A failure is recorded above and empty facts are returned, so the remaining checks can still
    // run.
    return f.ok() ? std::move(*f) : flow::Facts{};
  }

 private:
  std::unique_ptr<bytecode::Bytecode> bytecode_;
};

// Expands to several statements that declare `var` and `varError` in the caller's scope, so it
// fits once per scope and not as the body of an unbraced if. The skip and the assertion both
// return from the enclosing function, which must return void. `var` is an optional, hence the `->`
// and `*` at its uses.
#define COMPILE_OR_SKIP(var, source, options)                                         \
  if (!testing::luauToolsDir()) GTEST_SKIP() << "no Luau compiler in ../shared/tools/luau/bin"; \
  std::string var##Error;                                                             \
  auto var = CompiledProgram::compile(source, options, &var##Error);                  \
  ASSERT_TRUE(var.has_value()) << var##Error

// Joins the two sources of evidence for one parameter: the raw type tag from the type information
// and the uses found in the flow facts. An unknown function gives empty evidence after index() has
// recorded the failure.
types::ParamEvidence evidenceOf(const CompiledProgram& program, const std::string& function, int param) {
  const int i = program.index(function);
  if (i < 0) return {};
  const flow::Facts f = program.factsOf(i);
  const Tags tags = bytecode::rawParamTypeTags(program.proto(i).typeInfo, program.proto(i).parameters);
  // The tag list can be shorter than the parameter list, as when a function carries no type
  // information; tag 0 then stands in.
  const std::uint8_t tag = static_cast<std::size_t>(param) < tags.size() ? tags[static_cast<std::size_t>(param)] : 0;
  return collectParamEvidence(&f, param, tag, program.proto(i));
}

// Copies the names in the container's own order and does no sorting itself. Expected lists must
// follow that order: "members" reads UserId first, yet its list starts with Character.
Names sorted(const types::EvidenceNames& names) { return Names(names.begin(), names.end()); }

// Each function isolates one way of using, guarding or losing a parameter, and its name is the key
// that CompiledUses looks up. Changing a body can change the registers the compiler picks, and
// with them the case that is tested.
constexpr char kEvidenceProgram[] = R"(
local M = {}
function M.alias(p)
  local q = p
  q.Size = Vector3.new(1, 2, 3)
end
function M.members(player)
  player:Kick("bye")
  print(player.UserId, player.Character.Name)
end
function M.guard(p)
  if not p:IsA("BasePart") then return end
  p.Anchored = true
end
function M.softGuard(p)
  if p:IsA("Model") then print(1) end
  print(p.Name)
end
function M.typeofGuard(v)
  if typeof(v) ~= "Vector3" then return nil end
  return v.Magnitude
end
function M.typeofEqual(v)
  if typeof(v) == "CFrame" then return v.Position end
  return nil
end
function M.isaBodyOnly(p)
  if p:IsA("Tool") then p.Enabled = true end
end
function M.overwritten(p)
  p = {}
  print(p.X)
end
function M.loopAfterCall(p, l)
  h(1, 2, 3, p)
  for _, x in ipairs(l) do print(x.Name) end
end
function M.loopOverParam(p)
  for k, v in pairs(p) do print(v.Name) end
  print(p.Size)
end
function M.notParam(p, q)
  if not q:IsA("Part") then return end
  print(p.Name)
end
return M
)";

TEST(ParamEvidence, CompiledUses) {
  // The same expectations must hold at both optimization levels, so evidence may not depend on the
  // instruction layout of one of them.
  for (const char* level : {"-O1", "-O2"}) {
    SCOPED_TRACE(level);
    COMPILE_OR_SKIP(program, kEvidenceProgram, std::string(level) + " -g2");
    struct Case {
      const char* function;
      int param;
      Names read, written, methods, typeofGuards, isaGuards;
    };
    // Uses follow the value, not the register. In "alias" the write through the copy q counts for
    // p, while "overwritten" reads X from a new table and counts nothing. In "loopAfterCall" p and
    // l sit in r0 and r1, the call fills r2 to r6 with p copied last, and the loop then puts x in
    // r6; x.Name must not be credited to p. "softGuard" keeps IsA as a method only, because the
    // code goes on to read Name when the test fails.
    const Case cases[] = {
        {"alias", 0, {}, {"Size"}, {}, {}, {}},
        {"members", 0, {"Character", "UserId"}, {}, {"Kick"}, {}, {}},
        {"guard", 0, {}, {"Anchored"}, {"IsA"}, {}, {"BasePart"}},
        {"softGuard", 0, {"Name"}, {}, {"IsA"}, {}, {}},
        {"typeofGuard", 0, {"Magnitude"}, {}, {}, {"Vector3"}, {}},
        // A guard's failing side is what runs when the test fails, so these
        // guards hold too: the function does nothing else then.
        {"typeofEqual", 0, {"Position"}, {}, {}, {"CFrame"}, {}},
        {"isaBodyOnly", 0, {}, {"Enabled"}, {"IsA"}, {}, {"Tool"}},
        {"overwritten", 0, {}, {}, {}, {}, {}},
        {"loopAfterCall", 0, {}, {}, {}, {}, {}},
        {"loopOverParam", 0, {"Size"}, {}, {}, {}, {}},
        {"notParam", 0, {"Name"}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.function);
      const types::ParamEvidence e = evidenceOf(*program, c.function, c.param);
      EXPECT_EQ(e.paramIndex, c.param);
      EXPECT_EQ(sorted(e.fieldsRead), c.read);
      EXPECT_EQ(sorted(e.fieldsWritten), c.written);
      EXPECT_EQ(sorted(e.methodsCalled), c.methods);
      EXPECT_EQ(sorted(e.typeofGuards), c.typeofGuards);
      EXPECT_EQ(sorted(e.isAGuards), c.isaGuards);
    }
  }
}

TEST(ParamEvidence, WithoutFactsOnlyTheTag) {
  bytecode::Proto p;
  // 0x87 is tag 7, userdata, with the high bit 0x80 marking it optional. With null facts no uses
  // can be found, so the field and method sets must stay empty.
  const types::ParamEvidence e = collectParamEvidence(nullptr, 2, 0x87, p);
  EXPECT_EQ(e.paramIndex, 2);
  EXPECT_TRUE(e.isUserdata);
  EXPECT_TRUE(e.optional);
  EXPECT_TRUE(e.allFields().empty() && e.methodsCalled.empty());
  const types::ParamEvidence tagged = collectParamEvidence(nullptr, 0, 64, p);
  EXPECT_FALSE(tagged.isUserdata) << "tagged userdata is not plain userdata";
  EXPECT_FALSE(tagged.optional);
}

// Hand-made code for the forms the compiler writes only under some settings.
struct HandCase {
  // `code` holds raw instruction words with auxiliary words in between, and those index into
  // `constants`. The name lists are the expected evidence, in the order sorted() yields.
  const char* what;
  std::vector<std::uint32_t> code;
  std::vector<bytecode::Constant> constants;
  Names read, written, methods, typeofGuards, isaGuards;
};

// Builds a prototype with eight registers and one parameter, so r0 is the parameter in every
// hand-made case. The tag passed is 0, which leaves the uses in the code as the evidence to
// compare.
types::ParamEvidence handEvidence(const HandCase& c) {
  bytecode::Proto p = testing::proto(c.code, 8, 1);
  p.constants = c.constants;
  const bytecode::Bytecode bc = testing::bytecodeOf({p});
  auto f = flow::computeFacts(testing::sourceOf(bc), 0);
  EXPECT_TRUE(f.ok()) << f.error().message;
  if (!f.ok()) return {};
  return collectParamEvidence(&*f, 0, 0, bc.protos[0]);
}

TEST(ParamEvidence, HandMadeForms) {
  using testing::abc;
  using testing::ad;
  // The order matters in typeofGuard, whose auxiliary words name the constants by index: 0 typeof,
  // 1 Vector3, 2 X.
  const bytecode::StringConstant typeofName{"typeof"}, vector3{"Vector3"}, x{"X"};
  // The jump at word 4 with offset 3 lands on word 8, the LOADKX that returns a constant. With bit
  // 31 set in the auxiliary word it jumps when the type differs, so the field read at word 6 runs
  // only for a Vector3 and the guard holds. Without the bit it jumps on equality, the failing side
  // reaches that read, and no guard may be reported. X counts as read in both forms.
  const auto typeofGuard = [&](std::uint32_t notFlag, const char* what, Names guards) {
    return HandCase{what,
                    {abc(bytecode::op::GETGLOBAL, 1), 0, abc(bytecode::op::MOVE, 2, 0), abc(bytecode::op::CALL, 1, 2, 2), ad(bytecode::op::JUMPXEQKS, 1, 3),
                     1u | notFlag, abc(bytecode::op::GETTABLEKS, 1, 0), 2, abc(bytecode::op::LOADKX, 1), 1, abc(bytecode::op::RETURN, 1, 2)},
                    {typeofName, vector3, x},
                    {"X"}, {}, {}, guards, {}};
  };
  // The class name is loaded into r4 and moved to the argument register r3, so the collector has
  // to look through the copy. The jump at word 5 sends a failed test to word 7, which loads a
  // number and returns it. IsA is listed as a called method whatever its argument is, but a guard
  // needs a non-empty string.
  const auto isaGuard = [&](bytecode::Constant className, const char* what, Names guards) {
    return HandCase{what,
                    {ad(bytecode::op::LOADK, 4, 0), abc(bytecode::op::MOVE, 3, 4), abc(bytecode::op::NAMECALL, 1, 0), 1, abc(bytecode::op::CALL, 1, 3, 2),
                     ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::RETURN, 0, 1), ad(bytecode::op::LOADN, 1, 0), abc(bytecode::op::RETURN, 1, 2)},
                    {className, bytecode::StringConstant{"IsA"}},
                    {}, {}, {"IsA"}, {}, guards};
  };
  // In the first case 0xABCD0000, 0x55550002 and 0x77770001 reduce to constants 0, 2 and 1:
  // Position is read, Color written and Dot called. Taking the whole word as the index would find
  // none of the three.
  const HandCase cases[] = {
      {"userdata keys use the low 16 bits of the aux word",
       {abc(bytecode::op::GETUDATAKS, 1, 0), 0xABCD0000u, abc(bytecode::op::SETUDATAKS, 1, 0), 0x55550002u, abc(bytecode::op::NAMECALLUDATA, 1, 0),
        0x77770001u, abc(bytecode::op::CALL, 1, 2, 1), abc(bytecode::op::GETTABLEKS, 2, 0), 0x00010000u, abc(bytecode::op::RETURN, 0, 1)},
       {bytecode::StringConstant{"Position"}, bytecode::StringConstant{"Dot"}, bytecode::StringConstant{"Color"}},
       {"Position"}, {"Color"}, {"Dot"}, {}, {}},
      typeofGuard(1u << 31, "typeof through GETGLOBAL, jumping on inequality to a constant return", {"Vector3"}),
      typeofGuard(0, "the failing side falls through to a field read", {}),
      isaGuard(bytecode::StringConstant{"Part"}, "IsA with a class moved into place, failing side LOADN then RETURN", {"Part"}),
      isaGuard(bytecode::StringConstant{""}, "IsA with an empty class name", {}),
      isaGuard(bytecode::NumberConstant{1}, "IsA with a number", {}),
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.what);
    const types::ParamEvidence e = handEvidence(c);
    EXPECT_EQ(sorted(e.fieldsRead), c.read);
    EXPECT_EQ(sorted(e.fieldsWritten), c.written);
    EXPECT_EQ(sorted(e.methodsCalled), c.methods);
    EXPECT_EQ(sorted(e.typeofGuards), c.typeofGuards);
    EXPECT_EQ(sorted(e.isAGuards), c.isaGuards);
  }
}

// Part and Vec are not defined in the source, so the compiler records both merely as host types
// and their uses must tell them apart. `keep` is declared a number although it reads Anchored,
// which sets the declaration against the evidence.
constexpr char kTypedProgram[] = R"(
local M = {}
function M.part(p: Part, q: Part?)
  p.Anchored = true
  print(q.CanCollide)
end
function M.vectors(v: Vec, w: Vec?, d: Vec, n: Vec)
  return v.X + v.Y, w.X * w.Y, d.X + d:Dot(v), n.X .. n.Name
end
function M.declared(n: number, s: string, p, keep: number)
  print(n, s, p.Anchored, keep.Anchored)
end
function M.untyped(player, humanoid, thing)
  player:Kick("bye")
  print(humanoid.Health, humanoid.MaxHealth, thing)
end
function M.plain(n: number, s: string)
  return n, s
end
function M.none(a, b)
  return a, b
end
return M
)";

TEST(ResolveParamTypes, DeclaredTypesFirstThenEvidence) {
  COMPILE_OR_SKIP(program, kTypedProgram, "-O2 -g2 -t1");
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  struct Case {
    const char* function;
    Texts withRoblox;
    Texts withNone;
  };
  // Without a detector a host type resolves only when its members pass the vector rule, so
  // "vectors" keeps its answers and "part" loses both. When no parameter resolves the list is
  // empty; as soon as one does, the list has a slot for each parameter, with "" for the unknown
  // ones. An optional tag adds "?" to the resolved name.
  const Case cases[] = {
      {"part", {"BasePart", "BasePart?"}, {}},
      {"vectors", {"vector", "vector?", "vector", ""}, {"vector", "vector?", "vector", ""}},
      {"declared", {"number", "string", "BasePart", "number"}, {"number", "string", "", "number"}},
      {"untyped", {"Player", "Humanoid", ""}, {}},
      {"plain", {"number", "string"}, {"number", "string"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const int i = program->index(c.function);
    ASSERT_GE(i, 0);
    const flow::Facts f = program->factsOf(i);
    Texts withRoblox = resolveParamTypes(f, &roblox, program->proto(i));
    // The last parameter of "vectors" reads X and Name: no vector, and
    // whatever the carried description makes of it is not pinned here.
    if (std::string(c.function) == "vectors" && withRoblox.size() == 4) withRoblox[3].clear();
    EXPECT_EQ(withRoblox, c.withRoblox);
    // A null detector is valid input and leaves declared types and the vector rule at work.
    EXPECT_EQ(resolveParamTypes(f, nullptr, program->proto(i)), c.withNone);
  }
}

TEST(ResolveParamTypes, DeclaredTypesAsTheyAreWithoutADetector) {
  // Through the facts, as the emitter asks: no userdata tag, no detector.
  bytecode::Proto p = testing::proto({testing::abc(bytecode::op::RETURN, 0, 1)}, 4, 2);
  p.paramTypes = {"number", ""};
  const bytecode::Bytecode bc = testing::bytecodeOf({p});
  // Here the resolver runs inside computeFacts, unlike in factsOf, and the types are read back
  // from the facts. The empty second entry must survive, since positions in the list match
  // parameters.
  auto f = flow::computeFacts(flow::FactSource{bc, false, nullptr, paramTypeResolverFor(nullptr)}, 0);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->paramTypes, (Texts{"number", ""}));
}

TEST(RawParamTypeTags, CompiledHostTypes) {
  COMPILE_OR_SKIP(program, kTypedProgram, "-O2 -g2 -t1");
  // A tag gives the kind of a type and not its name: Part and Vec are both 7, and 0x87 is the same
  // kind with the optional bit. This is why the resolver needs evidence to name a host type.
  const std::pair<const char*, Tags> cases[] = {
      {"part", {7, 0x87}},          // a host type, plain and optional
      {"declared", {2, 3, 15, 2}},  // number, string, untyped (any), number
      {"vectors", {7, 0x87, 7, 7}},
  };
  for (const auto& [function, want] : cases) {
    const int i = program->index(function);
    ASSERT_GE(i, 0);
    EXPECT_EQ(bytecode::rawParamTypeTags(program->proto(i).typeInfo, program->proto(i).parameters), want) << function;
  }
}

TEST(ResolveParamTypes, DetectorsThatDoNotAnswer) {
  COMPILE_OR_SKIP(program, kTypedProgram, "-O2 -g2 -t1");
  const int i = program->index("declared");
  ASSERT_GE(i, 0);
  const flow::Facts f = program->factsOf(i);
  // This detector has no detectParamType at all, and calling an empty std::function would throw,
  // so the resolver has to test for it. The parsed types then come back as they were.
  types::ExternalTypeDetector silent;
  silent.name = "silent";
  EXPECT_EQ(resolveParamTypes(f, &silent, program->proto(i)), program->proto(i).paramTypes);
  // Now the callback exists but answers with an empty string, which means no opinion: the slot of
  // `p` stays "" and the declared types around it are kept.
  silent.detectParamType = [](const types::ParamEvidence&) { return std::string(); };
  EXPECT_EQ(resolveParamTypes(f, &silent, program->proto(i)), (Texts{"number", "string", "", "number"}));

  // The detector sees only undeclared parameters, with their evidence.
  std::vector<int> asked;
  types::ExternalTypeDetector recorder;
  recorder.detectParamType = [&asked](const types::ParamEvidence& e) {
    asked.push_back(e.paramIndex);
    return e.hasField("Anchored") ? std::string("Thing") : std::string();
  };
  EXPECT_EQ(resolveParamTypes(f, &recorder, program->proto(i)), (Texts{"number", "string", "Thing", "number"}));
  // `keep` at index 3 also reads Anchored and would be called "Thing" if it were asked about. Its
  // absence from the list shows that a declared type is settled before the detector is consulted.
  EXPECT_EQ(asked, std::vector<int>{2});
}

TEST(ResolveParamTypes, TheCarriedDescriptionNamesHumanoidsFromHealth) {
  const types::RobloxAPIDump* dump = types::defaultRobloxAPIDump();
  // The null test comes first because hasClass is called through the pointer. Without the Humanoid
  // class in the description the expected names have no basis, so the test is skipped.
  if (dump == nullptr || !dump->hasClass("Humanoid")) GTEST_SKIP() << "built without a catalogue";
  COMPILE_OR_SKIP(program, R"(
local M = {}
function M.heal(humanoid, part, player)
  humanoid.Health = 100
  part.Anchored = true
  player:Kick()
end
return M
)", "-O2 -g2 -t1");
  const int i = program->index("heal");
  ASSERT_GE(i, 0);
  const flow::Facts f = program->factsOf(i);
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  // A single use decides each type: a write to Health, a write to Anchored and a call of Kick.
  // None of the parameters is declared, so these names rest on the detector alone.
  EXPECT_EQ(resolveParamTypes(f, &roblox, program->proto(i)), (Texts{"Humanoid", "BasePart", "Player"}));
}

// The facts a request computes carry the types of the request's type
// system, and every text is an annotation the compiler accepts.
TEST(ResolveParamTypes, FactsCarryTheOptionsTypes) {
  COMPILE_OR_SKIP(program, R"(
local M = {}
function M.freeze(part, player, humanoid)
  part.Anchored = true
  player:Kick("frozen")
  humanoid.Health = humanoid.MaxHealth
end
function M.move(part: Part?, offset: Vec, count: number)
  part.CFrame = part.CFrame + offset.X * offset.Y * count
  part.Transparency = 0.5
end
return M
)", "-O2 -g2 -t1");
  struct Case {
    const char* option;
    const char* function;
    Texts want;
  };
  // An empty option gives the same answers as "roblox" on "freeze". With "none" the optional Part
  // becomes "" rather than a bare "?", while offset is still a vector because it reads both X and
  // Y.
  const Case cases[] = {
      {"roblox", "freeze", {"BasePart", "Player", "Humanoid"}},
      {"", "freeze", {"BasePart", "Player", "Humanoid"}},
      {"none", "freeze", {}},
      {"roblox", "move", {"BasePart?", "vector", "number"}},
      {"none", "move", {"", "vector", "number"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.function);
    // The detector stays in this local while the facts are computed, because the resolver is given
    // only the raw pointer from get().
    auto detector = types::resolveExternalTypeDetector(c.option);
    ASSERT_TRUE(detector.ok()) << detector.error().message;
    const int i = program->index(c.function);
    ASSERT_GE(i, 0);
    auto f = flow::computeFacts(flow::FactSource{program->bytecode(), false, nullptr, paramTypeResolverFor(detector->get())}, i);
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f->paramTypes, c.want);

    // Writes the types back as a function header. For "move" under "none" it reads `local function
    // f(p0, p1: vector, p2: number) end`: an unknown type leaves its parameter bare, since a colon
    // with nothing after it would not parse. An empty list gives a function without parameters.
    std::string header = "local function f(";
    for (std::size_t k = 0; k < f->paramTypes.size(); ++k)
      header += (k ? ", p" : "p") + std::to_string(k) + (f->paramTypes[k].empty() ? "" : ": " + f->paramTypes[k]);
    header += ") end\nreturn f\n";
    std::string error;
    // This checks the syntax of the annotations only; the compiler does not look up whether a
    // named type such as BasePart exists.
    EXPECT_TRUE(testing::compileLuau(header, "-O0", &error).has_value()) << header << error;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::inference
