// The forward return-type walk: merges, loops, frames and records on
// hand-made code, and the return types of functions compiled from small
// Luau programs, whose annotations must compile again.
#include "decompiler/inference/return_type.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/inference/param_types.h"
#include "decompiler/types/type_registry.h"
#include "decompiler/flow/facts_code.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler::inference {
namespace {

using testing::abc;
using testing::ad;

// An import word packs the path length into the top two bits and ten-bit constant indexes below
// it. Length 2 with indexes 0 and 1 gives 0x80000400, so the name is constant 0 followed by
// constant 1. The same word serves as the value of the import constant and as the second word of
// GETIMPORT, which must agree.
std::uint32_t mathFloorImport() { return 2u << 30 | 0u << 20 | 1u << 10; }

// The annotation text the walk gives prototype 0 of hand-made code.
std::string inferred(bytecode::Proto p, int stackSizeForWalk = 0, const types::ExternalTypeDetector* detector = nullptr) {
  // A caller that sets its own constants keeps them untouched. The default list fixes the indexes
  // the hand-made code relies on: 2 is the import of math.floor and 3 is the string "x".
  if (p.constants.empty()) {
    p.constants = {bytecode::StringConstant{"math"}, bytecode::StringConstant{"floor"}, bytecode::ImportConstant{mathFloorImport()},
                   bytecode::StringConstant{"x"}};
  }
  const bytecode::Bytecode bc = testing::bytecodeOf({p});
  auto f = flow::computeFacts(testing::sourceOf(bc), 0);
  EXPECT_TRUE(f.ok()) << f.error().message;
  // The function returns a string, so a fatal ASSERT cannot be used here. The failure is recorded
  // above, and this early return keeps the missing facts from being read.
  if (!f.ok()) return "<no facts>";
  // Only this copy gets the other frame size. The facts still come from the prototype as built, so
  // a test can change the size the walk sees and nothing else.
  bytecode::Proto walked = bc.protos[0];
  if (stackSizeForWalk > 0) walked.stackSize = stackSizeForWalk;
  const types::InferredType t = inferProtoReturnType(*f, f->summary, walked, detector);
  // The any type has an empty annotation, as the compiled cases below expect, so it is spelled out
  // here to make a failed comparison readable.
  return t.kind == types::TypeKind::Any ? "<any>" : t.annotation();
}

// Each row is a small control-flow graph in raw words. R0 is the parameter that the conditional
// jumps test, and R1 or R2 holds the returned value.
TEST(InferProtoReturnType, HandMadeFlows) {
  struct Case {
    const char* what;
    // A jump offset counts from the word after the jump, and the second word of GETIMPORT or
    // GETGLOBAL counts as a position of its own. Adding a word inside a row therefore means
    // recounting each offset that crosses it.
    std::vector<std::uint32_t> code;
    const char* want;
  };
  // In the first row JUMPIFNOT at 0 with offset 2 goes to 3, the LOADNIL, while the other arm
  // loads a number at 1 and jumps from 2 to the RETURN at 4. For RETURN, GETVARARGS and the result
  // field of CALL, the count is stored plus one and 0 means open: RETURN 1, 2 gives back one
  // value, and RETURN 1, 1 gives none. In the string loop R1 is a number after one pass, and only
  // the types carried back by JUMPBACK from 5 to 2 show that it can also be a string.
  const Case cases[] = {
      {"number or nil joins into an optional number",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::JUMP, 0, 1), abc(bytecode::op::LOADNIL, 1), abc(bytecode::op::RETURN, 1, 2)},
       "number?"},
      {"number and string do not join",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::JUMP, 0, 1), ad(bytecode::op::LOADK, 1, 3), abc(bytecode::op::RETURN, 1, 2)},
       "<any>"},
      {"both paths return, one nil",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::LOADNIL, 1), abc(bytecode::op::RETURN, 1, 2), ad(bytecode::op::LOADN, 1, 5),
        abc(bytecode::op::RETURN, 1, 2)},
       "number?"},
      {"a loop settles on the types its body carries round",
       {ad(bytecode::op::LOADN, 1, 0), ad(bytecode::op::LOADN, 2, 0), ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 1, 2), ad(bytecode::op::LOADN, 2, 7),
        ad(bytecode::op::JUMPBACK, 0, -4), abc(bytecode::op::RETURN, 1, 2)},
       "number"},
      {"a value that turns into a string on the second round",
       {ad(bytecode::op::LOADN, 1, 0), ad(bytecode::op::LOADN, 2, 0), ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 1, 2), ad(bytecode::op::LOADK, 2, 3),
        ad(bytecode::op::JUMPBACK, 0, -4), abc(bytecode::op::RETURN, 1, 2)},
       "<any>"},
      {"an open GETVARARGS clears the register",
       {ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::GETVARARGS, 1, 0), abc(bytecode::op::RETURN, 1, 2)}, "<any>"},
      {"a GETVARARGS of one value clears it too",
       {ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::GETVARARGS, 1, 2), abc(bytecode::op::RETURN, 1, 2)}, "<any>"},
      {"an open call result clears the frame above it",
       {ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::GETIMPORT, 1, 2), mathFloorImport(), abc(bytecode::op::CALL, 1, 1, 0),
        abc(bytecode::op::RETURN, 2, 2)},
       "<any>"},
      {"a builtin call with one result",
       {ad(bytecode::op::GETIMPORT, 1, 2), mathFloorImport(), abc(bytecode::op::CALL, 1, 1, 2), abc(bytecode::op::RETURN, 1, 2)}, "number"},
      {"a call with no result keeps the import record",
       {ad(bytecode::op::GETIMPORT, 1, 2), mathFloorImport(), abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::CALL, 1, 1, 2),
        abc(bytecode::op::RETURN, 1, 2)},
       "number"},
      {"an unreached RETURN spoils the result",
       {ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::RETURN, 1, 2), ad(bytecode::op::LOADN, 1, 2), abc(bytecode::op::RETURN, 1, 2)}, "<any>"},
      {"a RETURN of no value", {ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::RETURN, 1, 1)}, "<any>"},
      {"a RETURN of two values", {ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 1), abc(bytecode::op::RETURN, 1, 3)}, "<any>"},
      {"an open RETURN", {ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::RETURN, 1, 0)}, "<any>"},
      // The record on the path of the import survives only when the path
      // without records reached the join first.
      {"records from a later path are taken over",
       {ad(bytecode::op::JUMPIF, 0, 3), ad(bytecode::op::GETIMPORT, 1, 2), mathFloorImport(), ad(bytecode::op::JUMP, 0, 2), abc(bytecode::op::GETGLOBAL, 1),
        0u, abc(bytecode::op::CALL, 1, 1, 2), abc(bytecode::op::RETURN, 1, 2)},
       "number"},
      {"a later path without records removes them",
       {ad(bytecode::op::JUMPIF, 0, 3), abc(bytecode::op::GETGLOBAL, 1), 0u, ad(bytecode::op::JUMP, 0, 2), ad(bytecode::op::GETIMPORT, 1, 2),
        mathFloorImport(), abc(bytecode::op::CALL, 1, 1, 2), abc(bytecode::op::RETURN, 1, 2)},
       "<any>"},
  };
  for (const Case& c : cases) {
    bytecode::Proto p = testing::proto(c.code, 8, 1);
    // Some rows read extra arguments with GETVARARGS, so the prototype is marked variadic. The
    // other rows share the setting for simplicity of the loop.
    p.variadic = true;
    EXPECT_EQ(inferred(p), c.want) << c.what;
  }
}

// No detector is passed here, so an answer such as Part? can only come from the parameter's own
// annotation carried through the registers.
TEST(InferProtoReturnType, ParameterTypesSeedTheWalk) {
  struct Case {
    const char* what;
    // One entry for each parameter, in register order, so entry 0 types R0. An empty string stands
    // for a parameter without a type.
    std::vector<std::string> paramTypes;
    std::vector<std::uint32_t> code;
    const char* want;
  };
  const Case cases[] = {
      {"a + 1 of a number", {"number"}, {abc(bytecode::op::ADDK, 1, 0, 4), abc(bytecode::op::RETURN, 1, 2)}, "number"},
      {"a .. \"x\" of a string", {"string"},
       {abc(bytecode::op::MOVE, 1, 0), ad(bytecode::op::LOADK, 2, 3), abc(bytecode::op::CONCAT, 1, 1, 2), abc(bytecode::op::RETURN, 1, 2)}, "string"},
      {"a .. \"x\" of an optional string", {"string?"},
       {abc(bytecode::op::MOVE, 1, 0), ad(bytecode::op::LOADK, 2, 3), abc(bytecode::op::CONCAT, 1, 1, 2), abc(bytecode::op::RETURN, 1, 2)}, "<any>"},
      {"the parameter itself", {"Part?"}, {abc(bytecode::op::RETURN, 0, 2)}, "Part?"},
      {"an untyped parameter", {""}, {abc(bytecode::op::RETURN, 0, 2)}, "<any>"},
  };
  for (const Case& c : cases) {
    bytecode::Proto p = testing::proto(c.code, 4, 1);
    p.paramTypes = c.paramTypes;
    // ADDK in the first row takes its right operand from constant 4, which the default list in
    // inferred() does not have. Indexes 0 to 3 match that list, so the LOADK of constant 3 still
    // loads "x".
    p.constants = {bytecode::StringConstant{"math"}, bytecode::StringConstant{"floor"}, bytecode::ImportConstant{mathFloorImport()},
                   bytecode::StringConstant{"x"}, bytecode::NumberConstant{1}};
    EXPECT_EQ(inferred(p), c.want) << c.what;
  }
}

TEST(InferProtoReturnType, FrameBounds) {
  // The code touches only R1, so both calls below walk the same instructions and differ in nothing
  // but the frame size, which puts the limit between 256 and 257.
  const bytecode::Proto p = testing::proto({ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::RETURN, 1, 2)}, 8);
  EXPECT_EQ(inferred(p, 256), "number") << "a frame of 256 registers is walked";
  EXPECT_EQ(inferred(p, 257), "<any>") << "a larger one is not";
}

// A global read has no type of its own here, so a type in the answer must come from the declared
// local. The declaration counts when its range already covers the position of the instruction that
// writes the register.
TEST(InferProtoReturnType, DeclaredLocalTypeAtTheWritingPosition) {
  // GETGLOBAL R1 at position 0 (two words), MOVE R2 R1 at 2, RETURN R2 at 3.
  const std::vector<std::uint32_t> code = {abc(bytecode::op::GETGLOBAL, 1), 3u, abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 2, 2)};
  struct Case {
    bytecode::LocalTypeInfo local;
    const char* want;
  };
  // R1 is written at 0, so a range starting at 0 types it and MOVE carries Part on to R2. A range
  // starting at 2 comes too late for that write, but it does type R2, which the MOVE at 2 writes
  // itself.
  const Case cases[] = {
      {{"Part", 1, 0, 4}, "Part"},
      {{"Part", 1, 2, 4}, "<any>"},  // the write of R1 is at 0, not at the position after it
      {{"Part?", 2, 2, 4}, "Part?"},
      {{"Part", 9, 0, 4}, "<any>"},  // outside the frame
  };
  for (const Case& c : cases) {
    // A frame of 4 has registers 0 to 3, so the declaration for register 9 has no slot to land in
    // and must be ignored.
    bytecode::Proto p = testing::proto(code, 4);
    p.constants = {bytecode::StringConstant{"math"}, bytecode::StringConstant{"floor"}, bytecode::ImportConstant{mathFloorImport()},
                   bytecode::StringConstant{"x"}};
    p.localTypes = {c.local};
    EXPECT_EQ(inferred(p), c.want) << c.local.type << " r" << c.local.reg << " at " << c.local.startPC;
  }
}

TEST(InferProtoReturnType, MissingFactsGiveAny) {
  // These facts are default-built and describe no instructions, and the prototype has no code
  // either. The walk must give any without indexing into them.
  flow::Facts f;
  bytecode::Proto p = testing::proto({}, 4);
  flow::ProtoSummary single;
  // A summary of exactly one returned value keeps the return count from being the reason for the
  // any, so the answer depends on the missing facts alone.
  single.minReturns = single.maxReturns = 1;
  EXPECT_EQ(inferProtoReturnType(f, single, p, nullptr).kind, types::TypeKind::Any);
  f.pcOrder = {0};  // a position without an instruction
  EXPECT_EQ(inferProtoReturnType(f, single, p, nullptr).kind, types::TypeKind::Any);
}

// --- compiled programs -------------------------------------------------------

struct CompiledFunction {
  // Compared with the debug name of a prototype, and with the name after "function M." in the
  // program text, so the three must stay the same.
  std::string name;
  std::string want;  // "" for no annotation
};

// An @ directly after a closing parenthesis marks where a return annotation may go, and
// withoutMarks() takes it out before compiling. The @ of @native follows a line break and is left
// in place. A new function needs the "function M.name(...)@" form and a row in kExpected.
constexpr char kProgram[] = R"(local M = {}
function M.num(a: number)@ return a * 2 + 1 end
function M.str(a: string)@ return "<" .. a .. ">" end
function M.bool(a: number)@ return a > 1 end
function M.negate(a: boolean)@ return not a end
function M.len(a: {number})@ return #a end
function M.tbl(a: number)@ return {a, a} end
function M.part(a: number)@ local p = Instance.new("Part") p.Name = tostring(a) return p end
function M.maybe(a: number)@ if a > 0 then return nil end local p = Instance.new("Part") return p end
function M.floor(a: number)@ local r = math.floor(a) return r end
function M.mixed(c: boolean)@ if c then return 1 else return "x" end end
function M.several(a: number)@ return a, a end
function M.nothing(a: number)@ print(a) end
function M.loop(a: {string})@ local s = "" for _, v in a do s = v end return s end
function M.countUp(n: number)@ local s = 0 for i = 1, n do s = s + i end return s end
-- Native functions have their constant loops unrolled at every level.
@native function M.fast(x)@ local n = 0 for i = 1, 10 do n = n + i end return n end
@native function M.untyped(x)@ return x end
function M.child(m: Model)@ local h = m:FindFirstChild("Handle") return h end
function M.workspace(a: number)@ local w = workspace return w end
function M.declared(a: {any})@ local n: number = a.x return n end
return M
)";

// Each function of the program has a row. An empty result has several causes: mixed joins a number
// with a string, several returns two values, and nothing returns none. In loop and countUp a value
// from the loop itself spoils the join, while fast stays a number because its unrolled loop leaves
// only constant additions.
const CompiledFunction kExpected[] = {
    {"num", "number"},      {"str", "string"},  {"bool", "boolean"}, {"negate", "boolean"}, {"len", "number"},
    {"tbl", "{[any]: any}"}, {"part", "Part"},   {"maybe", "Part?"},  {"floor", "number"},    {"mixed", ""},
    {"several", ""},        {"nothing", ""},    {"loop", ""},        {"countUp", ""},         {"fast", "number"},
    {"untyped", ""},        {"child", "Instance?"}, {"workspace", "Workspace"},
    {"declared", "number"},
};

// Copies the text and replaces each mark with the annotation listed for its function. With num
// mapped to number, "M.num(a: number)@" becomes "M.num(a: number): number". An empty list simply
// strips the marks and yields plain Luau.
std::string withoutMarks(const std::string& source, const std::vector<std::pair<std::string, std::string>>& marks) {
  std::string out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '@' && i > 0 && source[i - 1] == ')') {
      // The function on this line: "function M.<name>(".
      const std::size_t start = source.rfind("function M.", i) + 11;
      // The backward search finds the nearest header before the mark, and 11 is the length of
      // "function M.", so the name runs from there to the next opening parenthesis. Each mark
      // needs such a header in front of it.
      const std::string name = source.substr(start, source.find('(', start) - start);
      // A name that is not listed, or is listed with an empty annotation, adds nothing, so its
      // header ends up as if it had never carried a mark.
      for (const auto& [n, annotation] : marks)
        if (n == name && !annotation.empty()) out += ": " + annotation;
      continue;
    }
    out += source[i];
  }
  return out;
}

// Runs the whole path from source to annotation at each optimisation level and expects the same
// answers, although the compiler emits different code for the same function.
TEST(InferProtoReturnType, CompiledFunctionsAtEveryLevel) {
  if (!testing::luauToolsDir()) GTEST_SKIP() << "no Luau compiler in ../shared/tools/luau/bin";
  auto roblox = types::resolveExternalTypeDetector("roblox");
  ASSERT_TRUE(roblox.ok());
  const std::string plain = withoutMarks(kProgram, {});
  for (const char* level : {"-O0", "-O1", "-O2"}) {
    // Debug information supplies the function names used for the lookup below, and -t1 makes the
    // compiler store parameter types for functions that are not native as well.
    const std::string options = std::string(level) + " -g2 -t1";
    SCOPED_TRACE(options);
    std::string error;
    auto data = testing::compileLuau(plain, options, &error);
    ASSERT_TRUE(data.has_value()) << error;
    auto bc = bytecode::parseBytecode(std::string_view(*data));
    ASSERT_TRUE(bc.ok()) << bc.error().message;

    std::vector<std::pair<std::string, std::string>> annotations;
    for (const CompiledFunction& want : kExpected) {
      // Prototypes are found by name, since their order in the bytecode is not assumed. The -1 is
      // checked before the index is turned into an unsigned one.
      int index = -1;
      for (std::size_t i = 0; i < bc->protos.size(); ++i)
        if (bc->protos[i].debugName == want.name) index = static_cast<int>(i);
      ASSERT_GE(index, 0) << want.name;
      // The parameter types are resolved with the same detector that the walk gets, so both agree
      // on which class names are known.
      auto f = flow::computeFacts(flow::FactSource{*bc, false, nullptr, paramTypeResolverFor(roblox->get())}, index);
      ASSERT_TRUE(f.ok()) << f.error().message;
      const bytecode::Proto& proto = bc->protos[static_cast<std::size_t>(index)];
      // Bit 4 of the flags marks a native function. It is what lets fast and untyped through, as
      // their parameter x has no annotation and so no stored type.
      const bool asked = !f->paramTypes.empty() || !proto.paramTypes.empty() || (proto.flags & 4) != 0;
      EXPECT_TRUE(asked) << want.name << " carries neither parameter types nor the native flag";
      const std::string got = inferProtoReturnType(*f, f->summary, proto, roblox->get()).annotation();
      EXPECT_EQ(got, want.want) << want.name;
      // Keeps the inferred text and not the expected one, so the second compile below tests what
      // the walk really produced.
      annotations.emplace_back(want.name, got);
    }

    // The program with every inferred annotation written into its headers
    // is still Luau.
    const std::string annotated = withoutMarks(kProgram, annotations);
    EXPECT_TRUE(testing::compileLuau(annotated, options, &error).has_value()) << annotated << error;
  }
}

// The same program with no detector for the parameters or for the walk. Results that depend on
// Roblox classes or globals fall back to no annotation, while arithmetic and math.floor still give
// number.
TEST(InferProtoReturnType, WithoutADetectorOnlyBuiltinsAreKnown) {
  if (!testing::luauToolsDir()) GTEST_SKIP() << "no Luau compiler in ../shared/tools/luau/bin";
  const std::string source = withoutMarks(kProgram, {});
  std::string error;
  auto data = testing::compileLuau(source, "-O2 -g2 -t1", &error);
  ASSERT_TRUE(data.has_value()) << error;
  auto bc = bytecode::parseBytecode(std::string_view(*data));
  ASSERT_TRUE(bc.ok());
  const std::pair<const char*, const char*> cases[] = {
      {"part", ""}, {"maybe", ""}, {"child", ""}, {"workspace", ""}, {"floor", "number"}, {"num", "number"}};
  for (const auto& [name, want] : cases) {
    for (std::size_t i = 0; i < bc->protos.size(); ++i) {
      if (bc->protos[i].debugName != name) continue;
      auto f = flow::computeFacts(flow::FactSource{*bc, false, nullptr, paramTypeResolverFor(nullptr)}, static_cast<int>(i));
      ASSERT_TRUE(f.ok());
      EXPECT_EQ(inferProtoReturnType(*f, f->summary, bc->protos[i], nullptr).annotation(), want) << name;
    }
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::inference

namespace mordwyn::decompiler::inference {
namespace {

// Arbitrary code words with arbitrary operands and records: whatever has
// facts is walked (also when its RETURNs do not qualify) without faults, and
// the answer is a type or any, never "nothing known".
TEST(InferProtoReturnType, ArbitraryCodeIsWalkedSafely) {
  auto roblox = types::resolveExternalTypeDetector("roblox");
  ASSERT_TRUE(roblox.ok());
  // A fixed seed makes each run produce the same functions, so the round number in a failure
  // message is enough to find the case again.
  std::mt19937 rng(27);
  int walked = 0;
  for (int round = 0; round < 3000; ++round) {
    bytecode::Proto p;
    // Frames of 1 to 255 registers stay within the 256 the walk accepts, so no round is turned
    // away for its size. The parameter count runs from 0 up to the full frame.
    p.stackSize = 1 + static_cast<int>(rng() % 255);
    p.parameters = static_cast<int>(rng() % static_cast<unsigned>(p.stackSize + 1));
    p.variadic = rng() % 2 == 0;
    // The import word at index 4 has the same bits as in mathFloorImport(), but constants 0 and 1
    // differ here, so it names Instance.new. With "Part" and "FindFirstChild" also present, random
    // calls can reach the rules that need a detector.
    p.constants = {bytecode::StringConstant{"Instance"}, bytecode::StringConstant{"new"}, bytecode::StringConstant{"Part"},
                   bytecode::NumberConstant{1}, bytecode::ImportConstant{2u << 30 | 0u << 20 | 1u << 10}, bytecode::NilConstant{},
                   bytecode::StringConstant{"FindFirstChild"}, bytecode::TableConstant{}, bytecode::BoolConstant{true}};
    const int words = 2 + static_cast<int>(rng() % 40);
    for (int i = 0; i < words; ++i) {
      const auto opcode = static_cast<std::uint32_t>(rng() % bytecode::opcodeCount);
      // Small operands keep jumps inside the code and constants in range often enough.
      const auto a = static_cast<std::uint32_t>(rng() % 8);
      const auto b = static_cast<std::uint32_t>(rng() % 10);
      // An instruction with a 16-bit operand reads b and c together as b + 256 * c. With c at 0 a
      // jump offset is 0 to 9, while b = 3 and c = 1 give 259, far outside the code.
      const auto c = static_cast<std::uint32_t>(rng() % 4);
      // About one word in sixteen is fully random, which brings in opcodes, registers and negative
      // offsets that the small operands cannot produce.
      p.code.push_back(rng() % 16 == 0 ? static_cast<std::uint32_t>(rng()) : opcode | a << 8 | b << 16 | c << 24);
    }
    // The last word is a RETURN of one value, so straight-line code has an end to reach and there
    // is something to infer from.
    p.code.push_back(abc(bytecode::op::RETURN, static_cast<int>(rng() % 4), 2));
    p.paramTypes = {"Part", "number?", "", "string"};
    // Declarations that do not fit are deliberate: registers go up to 299, starts from -5 to 44,
    // and one range begins at 1 << 40 and ends at 0. Register 255 lies outside each frame, since
    // the largest has registers 0 to 254.
    p.localTypes = {{"Model", static_cast<int>(rng() % 300), static_cast<std::int64_t>(rng() % 50) - 5, 9},
                    {"number", 1, -1, 0}, {"Part?", 255, 1LL << 40, 0}};
    const bytecode::Bytecode bc = testing::bytecodeOf({p});
    auto f = flow::computeFacts(testing::sourceOf(bc), 0);
    // Random words often do not form code that facts can be computed for. Such rounds are skipped,
    // and the counter lets the check after the loop notice if too few were left.
    if (!f.ok()) continue;
    ++walked;
    flow::ProtoSummary single = f->summary;
    // Claims a single returned value whatever the code does, so that the walk also runs over
    // functions it would otherwise answer with any from their return counts.
    single.minReturns = single.maxReturns = 1;
    // Each function is walked without a detector and with one. The cast gives the null entry a
    // pointer type, because a braced list in a range loop needs one common element type.
    for (const types::ExternalTypeDetector* detector : {static_cast<const types::ExternalTypeDetector*>(nullptr), roblox->get()}) {
      const types::InferredType t = inferProtoReturnType(*f, single, bc.protos[0], detector);
      EXPECT_NE(t.kind, types::TypeKind::None) << "round " << round;
    }
  }
  EXPECT_GT(walked, 100) << "too few random functions had facts to say anything";
}

}  // namespace
}  // namespace mordwyn::decompiler::inference
