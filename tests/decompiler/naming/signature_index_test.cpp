/*
 * Checks that indexes kept over a changing script answer exactly as a fresh reading of all its
 * lines would. ScriptSignatures and KnownCallLines are both built on a LineDocument and see its
 * line edits without being told. KnownCallLines also depends on a set of signatures, and new ones
 * must be handed to it through use.
 */
#include "decompiler/naming/signature_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;

constexpr std::string_view script =
    "local function spawnPart(cframe, parent)\n"
    "    return cframe\n"
    "end\n"
    "M.run = spawnPart\n"
    "local r1 = 1\n"
    "spawnPart(r1, r2)\n"
    "print(r2)\n"
    "M.run(r3, r2)\n";

struct Edit {
  const char* what;
  std::size_t line;
  const char* text;
};

// Each edit in turn, on one document: after every one the kept signatures
// are those read from all the lines afresh.
TEST(ScriptSignatures, FollowEveryEditThatReachesAHeaderOrAnAlias) {
  const Edit edits[] = {
      {"an unrelated line", 4, "local r1 = 2"},
      {"a header's parameters", 0, "local function spawnPart(origin, parent)"},
      {"a line becoming a header", 6, "local function report(message)"},
      {"a line becoming an alias", 4, "M.report = report"},
      {"an alias of an unknown name", 4, "M.report = missing"},
      {"a header becoming a call", 0, "spawnPart(origin, parent)"},
      {"a line becoming a header again", 1, "function M.make(kind)"},
  };
  text::LineDocument document(linesOf(script), "r");
  ScriptSignatures kept(document);
  EXPECT_EQ(kept.current(), buildFuncSignatures(document.lines()));
  for (const Edit& e : edits) {
    document.setLine(e.line, e.text);
    EXPECT_EQ(kept.current(), buildFuncSignatures(document.lines())) << e.what;
  }
  // This edit changes the number of lines, so entries kept for the lines below must move with
  // them.
  document.replaceLines(2, 4, linesOf("local function extra(a, b)\nend\nM.extra = extra\n"));
  EXPECT_EQ(kept.current(), buildFuncSignatures(document.lines())) << "lines replaced";
}

// The indexed call-site rule answers as the plain one over every line, for
// every register, through edits and a change of signatures.
TEST(KnownCallLines, AgreesWithThePlainRuleThroughEdits) {
  text::LineDocument document(linesOf(script), "r");
  FuncSignatures signatures = buildFuncSignatures(document.lines());
  KnownCallLines calls(document, signatures);
  // One index for each line of the script. The list stays valid because setLine never changes the
  // line count.
  const std::vector<std::size_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
  auto expectAgreement = [&](const char* what) {
    for (const std::string_view reg : {"r1", "r2", "r3"}) {
      const NameCandidate plain = inferFromCallSites(document.lines(), all, 0, all.size(), reg, "r", signatures);
      const NameCandidate indexed = inferFromCallSites(calls, all, 0, all.size(), reg, "r");
      EXPECT_EQ(indexed.name, plain.name) << what << ", " << reg;
      EXPECT_EQ(indexed.score, plain.score) << what << ", " << reg;
    }
  };
  expectAgreement("as built");
  // A fixed name shows that the two rules do not agree merely by both finding nothing.
  EXPECT_EQ(inferFromCallSites(calls, all, 0, all.size(), "r1", "r").name, "cframe");

  document.setLine(6, "spawnPart(r2, r1)");
  expectAgreement("a line gaining a call");
  document.setLine(5, "print(r1, r2)");
  expectAgreement("a line losing its call");

  document.setLine(0, "spawnPart(r3)");
  signatures = buildFuncSignatures(document.lines());
  calls.use(signatures);
  expectAgreement("a function no longer defined");
  document.setLine(0, "local function spawnPart(origin, holder)");
  signatures = buildFuncSignatures(document.lines());
  calls.use(signatures);
  expectAgreement("a function gaining parameters");
  EXPECT_EQ(inferFromCallSites(calls, all, 0, all.size(), "r1", "r").name, "holder");
}

}  // namespace
}  // namespace mordwyn::decompiler::naming
