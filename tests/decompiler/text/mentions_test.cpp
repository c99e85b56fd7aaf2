/*
 * Checks on which lines a name is used while no local, parameter or loop variable covers it.
 * Hand-written tables fix the scoping rules; random line lists then compare the first-use scans
 * with a slow reference scan, and freeUsesOfEveryName with freeUses. The reference still takes
 * loop scopes, statement ends and tokens from the library, so it checks the scanning and not those
 * helpers. Both random tests hand one MentionBuffers from call to call, so state left over from an
 * earlier list would show up as a mismatch.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {
namespace {

struct Case {
  const char* what;
  Lines lines;
  TextSet names;
  // Maps a name to the zero-based index of the first line using it free. A name without such a
  // line has no entry at all.
  FirstUses want;
};

TEST(Mentions, ScopingCases) {
  const Case cases[] = {
      {"empty name set", {"print(a)"}, {}, {}},
      {"a use after its own local is bound", {"local r1 = 1", "print(r1)"}, {"r1"}, {}},
      {"a local ends with its block",
       {"do", "    local r1 = 1", "    print(r1)", "end", "print(r1)"}, {"r1"}, {{"r1", 4}}},
      {"the value of a local reads the outer name", {"local x = x + 1", "print(x)"}, {"x"}, {{"x", 0}}},
      {"a multi-line value is outside the local's scope",
       {"local t = {", "    t,", "}", "print(t)"}, {"t"}, {{"t", 1}}},
      {"a bare local declares without using", {"local a, b", "b = a"}, {"a", "b"}, {}},
      {"loop variable inside its loop",
       {"for i = 1, 3 do", "    print(i)", "end", "print(i)"}, {"i"}, {{"i", 3}}},
      {"the loop header reads the outer name", {"for i = i, 3 do", "end"}, {"i"}, {{"i", 0}}},
      {"a function literal in the header, with a loop of its own, reads the outer name",
       {"for i in f(function()", "    for j = 1, 2 do", "    end", "    return i", "end) do", "    print(i)", "end"},
       {"i"}, {{"i", 3}}},
      {"a loop inside a header's function literal binds its own body, not what follows it",
       {"for i in f(function()", "    for j = 1, 2 do", "        print(j)", "    end", "    return j", "end) do",
        "    print(i)", "end"},
       {"i", "j"}, {{"j", 4}}},
      {"a later for line whose header ends first binds from its own header",
       {"for r=", "for i=do", "i do", "end"}, {"r", "i", "do", "end"}, {{"do", 1}, {"end", 3}}},
      {"a header over several lines binds from the line after its last",
       {"for i = 1, #{", "    i,", "} do", "    print(i)", "end", "print(i)"}, {"i"}, {{"i", 1}}},
      {"generic loop binds all its variables",
       {"for k, v in pairs(v) do", "    use(k, v)", "end", "use(k)"}, {"k", "v"}, {{"v", 0}, {"k", 3}}},
      {"a parameter inside its function, and after it",
       {"local f = function(a)", "    print(a)", "end", "print(a)"}, {"a"}, {{"a", 3}}},
      {"parameters of a named function",
       {"function outer(a, b: T)", "    local g = function(a)", "        return a", "    end", "    return a + b",
        "end", "a(b)"},
       {"a", "b"}, {{"a", 6}, {"b", 6}}},
      {"parameters bound on a line shallower than the loop around it outlive the loop",
       {"    for a = 1, 2 do", "x = function(a)", "    end", "    print(a)"}, {"a"}, {}},
      {"a one-line function's parameters are not bound on its own line",
       {"f(function(a) return a end)"}, {"a"}, {{"a", 0}}},
      {"a local in a repeat body is bound on the until line",
       {"repeat", "    local done = step()", "until done", "print(done)"}, {"done"}, {{"done", 3}}},
      {"and on the continuation lines of its until condition, not past them",
       {"repeat", "    local n = step()", "until a", "    or n > 3", "        and n < 9", "print(n)"}, {"n"}, {{"n", 5}}},
      {"only a local of the repeat body itself reaches the until line",
       {"repeat", "    if x then", "        local d = 1", "    end", "until d"}, {"d"}, {{"d", 4}}},
      {"a local function is bound in its own body",
       {"local function f()", "    return f()", "end", "f()"}, {"f"}, {}},
      {"a local function's header holds no use", {"local function g(x) return h end"}, {"h", "g"}, {}},
      {"native attribute", {"@native local function f(n)", "    return n", "end", "f(n)"}, {"f", "n"}, {{"n", 3}}},
      {"fields, methods and string contents are no uses; interpolated code is",
       {"a.r1 = 1", "obj:r1()", "x = \"r1\"", "y = `{r1}`"}, {"r1"}, {{"r1", 3}}},
      {"blank lines do not end a scope",
       {"do", "    local a = 1", "", "  ", "    print(a)", "end"}, {"a"}, {}},
      {"markers and comments between statements",
       {makeExactLineTag(3), std::string(lineGapSentinel), "x = 1"}, {"x"}, {{"x", 2}}},
      {"a name that is never used is absent", {"print(a)"}, {"a", "zz"}, {{"a", 0}}},
      {"a nested local at the same depth stays bound in the rest of the block",
       {"if c then", "    local a = 1", "    if d then", "        print(a)", "    end", "    print(a)", "end",
        "print(a)"},
       {"a"}, {{"a", 7}}},
  };
  for (const auto& c : cases) EXPECT_EQ(mentions(c.lines, c.names), c.want) << c.what;
}

TEST(FreeUses, EveryFreeLineAndTheLinesThatAlsoBindTheName) {
  struct Use {
    std::vector<std::size_t> lines;
    bool alsoBound = false;
  };
  struct FreeCase {
    const char* what;
    Lines lines;
    TextSet names;
    std::map<std::string, Use> want;
  };
  const FreeCase cases[] = {
      {"uses in scope of a local are left out, later free ones kept",
       {"print(r1)", "local r1 = 2", "print(r1)", "do", "    print(r2, r1)", "end", "r2 = r2 + 1"},
       {"r1", "r2"},
       {{"r1", {{0}}}, {"r2", {{4, 6}}}}},
      {"a local's value reading the outer name", {"local r1 = r1 + 1", "print(r1)"}, {"r1"}, {{"r1", {{0}, true}}}},
      {"a one-line function's parameter beside a free use", {"f(function(r1) return r1 end, r1)"}, {"r1"},
       {{"r1", {{0}, true}}}},
      {"a local function's header is read past its name", {"local function g(x) return r1 end"}, {"r1", "g"},
       {{"r1", {{0}}}}},
      {"loop variables bind their body", {"for r1 = 1, r2 do", "    print(r1)", "end", "print(r1)"}, {"r1", "r2"},
       {{"r1", {{3}}}, {"r2", {{0}}}}},
  };
  for (const FreeCase& c : cases) {
    const NameUseMap got = freeUses(c.lines, c.names);
    // Equal sizes plus a successful lookup of each wanted name prove that both maps hold the same
    // names, so an extra name in the result cannot slip through.
    EXPECT_EQ(got.size(), c.want.size()) << c.what;
    for (const auto& [name, use] : c.want) {
      const auto it = got.find(name);
      // Has to be fatal, because the lines below dereference the iterator.
      ASSERT_NE(it, got.end()) << c.what << ": " << name;
      EXPECT_EQ(it->second.freeLines, use.lines) << c.what << ": " << name;
      EXPECT_EQ(it->second.boundOnFreeLine, use.alsoBound) << c.what << ": " << name;
    }
  }
}

// The same scan written the plain way, straight from its definition:
// every binding is kept in a list and every use is checked against all of
// them and against every loop scope.
FirstUses referenceMentions(const Lines& lines, const TextSet& names) {
  FirstUses out;
  if (names.empty()) return out;
  // Loop variables are covered by these scopes, which is why the "for" branch below adds no
  // binding of its own.
  const auto scopes = loopScopes(lines, names);
  const LineDocument document(lines);
  struct Binding {
    // start is the first line the binding is in force on, which may lie ahead of the line being
    // read; level is the smallest indent that keeps it alive.
    std::size_t start, level;
    bool throughUntil;
    TextSet bound;
  };
  std::vector<Binding> active;
  for (std::size_t m = 0; m < lines.size(); ++m) {
    const std::string& line = lines[m];
    const std::size_t l = indentOf(line);
    const std::string_view text = std::string_view(line).substr(l);
    // Blank lines are passed over before any binding is dropped. An empty line has indent 0 and
    // would otherwise end a local bound at indent 4 in the middle of its block.
    if (line.empty() || trimWhiteSpace(text).empty()) continue;
    std::vector<Binding> kept;
    for (auto& b : active) {
      // A binding whose start is still ahead survives shallower lines, since its statement is not
      // finished. Otherwise it ends at the first line indented less than its level, except at
      // "until": a local exactly one step deeper is kept with level l + 1. For "until a" at indent
      // 0 that is level 1, so a continuation at indent 4 still sees the local and the next
      // statement at indent 0 ends it. A local two steps deeper belongs to a nested block and is
      // dropped.
      if (b.start <= m && b.level > l) {
        // The until condition, continuation lines included, reads the body's locals.
        if (b.throughUntil && b.level == l + 4 && text.substr(0, 5) == "until")
          kept.push_back({b.start, l + 1, false, b.bound});
      } else {
        kept.push_back(b);
      }
    }
    active = kept;
    // Parameters are taken out of the text first, so that their own spelling in the header is not
    // counted as a use; they come back separately in stripped.params.
    const StrippedLine stripped = stripParameters(line);
    const auto toks = tokens(stripped.text);
    std::size_t s = toks.size() >= 2 && toks[0] == "@" && toks[1] == "native" ? 2 : 0;
    std::vector<std::string> uses;
    // Gives an empty string past the last token, so the keyword tests below need no length checks
    // on short lines.
    auto at = [&](std::size_t i) { return i < toks.size() ? toks[i] : std::string(); };
    if (at(s) == "local" && at(s + 1) == "function") {
      // Starts on the next line, and uses stays empty in this branch, so nothing on the header
      // line counts as a use, even in a function written on one line.
      if (names.count(at(s + 2))) active.push_back({m + 1, l, true, {at(s + 2)}});
    } else if (at(s) == "local") {
      // Without "=" this runs to the end of the tokens, so a bare local declares its names and
      // adds no uses.
      std::size_t eq = s + 1;
      while (eq < toks.size() && toks[eq] != "=") ++eq;
      TextSet declared;
      for (std::size_t t = s + 1; t < eq; ++t)
        if (names.count(toks[t])) declared.insert(toks[t]);
      if (!declared.empty()) active.push_back({document.statementEnd(m, l), l, true, declared});
      if (eq < toks.size()) uses.assign(toks.begin() + static_cast<long>(eq) + 1, toks.end());
    } else if (at(s) == "for") {
      std::size_t sep = s + 1;
      while (sep < toks.size() && toks[sep] != "=" && toks[sep] != "in") ++sep;
      uses.assign(toks.begin() + static_cast<long>(sep < toks.size() ? sep : s), toks.end());
    } else {
      uses.assign(toks.begin() + static_cast<long>(s), toks.end());
    }
    for (const auto& t : uses) {
      // A name already found is skipped, which keeps its earliest line.
      if (!names.count(t) || out.count(t)) continue;
      bool bound = false;
      for (const auto& b : active) bound = bound || (b.start <= m && b.bound.count(t));
      // Both bounds are exclusive: the header and the closing line read the outer name, and only
      // the lines between them see the loop variable.
      for (const auto& sc : scopes) bound = bound || (sc.header < m && m < sc.close && sc.bound.count(t));
      if (bound) continue;
      out.emplace(t, m);
      // Later lines cannot change the answer once each name has its first use.
      if (out.size() == names.size()) return out;
    }
    TextSet params;
    for (const auto& p : stripped.params)
      if (names.count(p)) params.insert(p);
    // Level l + 1 makes the closing "end" at the header's own indent drop the parameters. For
    // `local f = function(a)` at indent 0 the level is 1: the body at indent 4 sees a, the "end"
    // does not, and a print below it is free.
    if (!params.empty()) active.push_back({m + 1, l + 1, false, params});
  }
  return out;
}

// Random line lists built from the shapes the decompiler writes (and a few
// it does not), checked against the plain scan.
// Line shapes for the random lists: every kind of binding, scope and use.
const char* const kShapes[] = {
    "local a = b",      "local a, c = f(b)", "local b",           "local function a(b)", "local function c() return a end",
    "for a = 1, b do",  "for b, c in a do",  "for a, b in c",     "    :x() do",         "end",
    "end)",             "until a",           "until b",           "repeat",              "x = function(a, b)",
    "a(b)",             "c = a + b",         "}",                 "t = {",               "",
    "   ",              "b.a = c:a()",       "if a then",         "else",                "@native local function b(a)",
    "print(\"a\", `{b}`)", "return a",       "function M.f(c)",   "do",                  "local x = {",
};

TEST(Mentions, AgreesWithThePlainScanOnRandomLists) {
  // A fixed seed repeats the same lists on each run, so a failure can be reproduced.
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> shape(0, static_cast<int>(std::size(kShapes)) - 1);
  std::uniform_int_distribution<int> depth(0, 4);
  std::uniform_int_distribution<int> length(1, 40);
  // The last set holds names no shape has, one more than the scan asks
  // about before it passes over lines holding none of them: the first free
  // use switches it from reading every line to filtering.
  TextSet many = {"a", "b", "c", "x", "t", "f", "M", "y", ""};
  // Nine names are there already, so b0 to b55 are added to reach 65.
  for (int k = 0; many.size() < 65; ++k) many.insert("b" + std::to_string(k));
  const TextSet nameSets[] = {{"a"}, {"b"}, {"a", "b", "c"}, {"c", "x"}, {"a", "b", "c", "x", "t", "f"}, many};
  // One set of lists for every scan: each starts clean whatever ran before.
  MentionBuffers buffers;
  for (int round = 0; round < 3000; ++round) {
    Lines lines;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
      std::string line = kShapes[shape(rng)];
      // Indents are 0 to 16 in steps of four, and each seventh round adds one blank to its
      // nonempty lines, so depth 2 becomes 9 and the scans meet indents that are no multiple of
      // four. The empty shape stays truly empty, apart from the shape made of blanks.
      if (!line.empty()) line.insert(0, static_cast<std::size_t>(depth(rng)) * 4 + (round % 7 == 0 ? 1 : 0), ' ');
      lines.push_back(std::move(line));
    }
    for (const auto& names : nameSets) {
      const FirstUses want = referenceMentions(lines, names);
      ASSERT_EQ(mentions(lines, names, buffers), want) << ::testing::PrintToString(lines);
      const FirstUseList inOrder = firstUsesInOrder(lines, names, buffers);
      // Building a FirstUses from the list compares names and lines without regard to the order in
      // which the list gives them.
      ASSERT_EQ(FirstUses(inOrder.begin(), inOrder.end()), want) << ::testing::PrintToString(lines);
      if (round % 5 == 0) (void)freeUsesOfEveryName(lines, buffers);  // the other scan between them
    }
  }
}

// freeUsesOfEveryName against freeUses of every identifier token the
// lines spell, gathered beforehand.
TEST(FreeUses, OfEveryNameAgreesWithTheNamesGatheredFirst) {
  const auto gathered = [](const Lines& lines) {
    TextSet names;
    Tokenizer tokenizer;
    // Keywords have to be left out: a scan asked about "end" reports it like any other name, as
    // the row with "do" and "end" in ScopingCases shows, and the sizes compared below would then
    // differ.
    for (const std::string& line : lines)
      for (const std::string_view token : tokenizer.tokenize(line))
        if (bytecode::isIdentBytes(token) && !bytecode::isLuauKeyword(token)) names.emplace(token);
    return names;
  };
  MentionBuffers buffers;  // shared by every list, as one emission shares it
  const auto expectSame = [&](const Lines& lines) {
    const NameUseList got = freeUsesOfEveryName(lines, buffers);
    const NameUseMap want = freeUses(lines, gathered(lines));
    // The fatal checks here leave only this lambda, so after a mismatch the caller still goes on
    // to its next list.
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(lines);
    // Strictly rising names prove the list sorted and free of duplicates. Together with the equal
    // sizes, finding each of them in want then shows that neither side has a name the other lacks.
    for (std::size_t k = 1; k < got.size(); ++k)
      ASSERT_LT(got[k - 1].first, got[k].first) << ::testing::PrintToString(lines);
    for (const auto& [name, use] : got) {
      const auto it = want.find(name);
      ASSERT_NE(it, want.end()) << name << " in " << ::testing::PrintToString(lines);
      EXPECT_EQ(use.freeLines, it->second.freeLines) << name;
      EXPECT_EQ(use.boundOnFreeLine, it->second.boundOnFreeLine) << name;
    }
  };
  // The rows carry no expected answers, because freeUses supplies them. They add what the random
  // shapes lack: comments, long-bracket strings, type annotations, variadic parameters and
  // one-line functions that use their parameters.
  const Lines fixed[] = {
      {},
      {"print(\"r1 inside\", r2) -- r3 in a comment", "local s = [[r4]] .. r5"},
      {"local x: Part, y = f(x)", "x.y = function(p: number, ...) return p, q end", "for i, v in t do", "    g(i, v, w)",
       "end", "return i"},
      {"local function h(a) return h(a, b) end", "@native local function k() end", "k(h)"},
  };
  for (const Lines& lines : fixed) expectSame(lines);
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<int> shape(0, static_cast<int>(std::size(kShapes)) - 1);
  std::uniform_int_distribution<int> depth(0, 4);
  std::uniform_int_distribution<int> length(1, 40);
  for (int round = 0; round < 1000; ++round) {
    Lines lines;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
      std::string line = kShapes[shape(rng)];
      if (!line.empty()) line.insert(0, static_cast<std::size_t>(depth(rng)) * 4, ' ');
      lines.push_back(std::move(line));
    }
    expectSame(lines);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::text
