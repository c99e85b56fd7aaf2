// De-inlining of programs compiled by the Luau compiler at -O2: the search
// finds the copies the compiler reports as inlined, the rewrite turns them
// back into well-formed calls, and the level comes out as 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/deinline/deinline_apply.h"
#include "decompiler/deinline/deinline_search.h"
#include "decompiler/deinline/optimize_level.h"
#include "decompiler/deinline/optimize_signals.h"
#include "decompiler/flow/facts.h"
#include "remark_counts.h"
#include "rewrite_check.h"
#include "support/luau_tools.h"
#include "support/test_data.h"
#include "detect_level.h"

namespace mordwyn::decompiler::deinline {
namespace {

namespace fs = std::filesystem;

using mordwyn::testing::readTextFile;

// The program with every line joined into one.
std::string oneLine(const std::string& source) {
  std::string out;
  for (const char ch : source) out += ch == '\n' || ch == '\t' ? ' ' : ch;
  return out;
}

class Compiled {
 public:
  Compiled() : dir_(fs::temp_directory_path() / ("mordwyn-deinline-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~Compiled() { fs::remove_all(dir_); }
  std::string listing(const std::string& source, int debug) { return run("--text", source, debug, "out.txt"); }
  bytecode::Bytecode compile(const std::string& source, int debug) {
    const std::string data = run("--binary", source, debug, "out.luauc");
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? std::move(parsed).value() : bytecode::Bytecode{};
  }

 private:
  // The compiler's output for `source` at -O2 in the given mode.
  std::string run(const std::string& mode, const std::string& source, int debug, const char* outName) {
    const fs::path src = dir_ / "in.luau";
    std::ofstream(src) << source;
    const mordwyn::testing::ToolRun r = mordwyn::testing::runLuauToolOnFile(
        "luau-compile", mode + " -O2 -g" + std::to_string(debug), src, dir_ / outName, dir_ / "errors.txt");
    EXPECT_EQ(r.status, 0) << readTextFile(dir_ / "errors.txt");
    return r.output;
  }

  fs::path dir_;
};

struct Found {
  std::string caller;
  std::string callee;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.caller << "<-" << f.callee; }

std::string nameOf(const bytecode::Bytecode& bc, int index) {
  if (index == bc.main) return "main";
  const auto& n = bc.protos[static_cast<std::size_t>(index)].debugName;
  return n.empty() ? "?" : n;
}

// Searches, applies and checks every rewritten prototype; gives the matches
// as (caller, callee) names in caller index and position order.
std::vector<Found> deinlineAndCheck(bytecode::Bytecode& bc, bool roblox, std::vector<InlineMatch>* all = nullptr) {
  const bytecode::DecodedProgram program(bc, roblox);
  EXPECT_TRUE(scanOptimizeSignals(bc, program).has_value());
  std::vector<Found> out;
  const bytecode::Bytecode before = bc;
  DeinlineSearch search = findDeinlineMatchesWithDecoded(bc, roblox, program);
  for (const auto& [caller, list] : search.matches)
    for (const auto& m : list) {
      out.push_back({nameOf(bc, m.caller), nameOf(bc, m.callee)});
      if (all != nullptr) all->push_back(m);
      // The copy carries the callee's lines.
      const bytecode::Proto& cp = bc.protos[static_cast<std::size_t>(caller)];
      const ProtoInfo& fi = (*search.infos)[static_cast<std::size_t>(m.callee)];
      for (int pc = m.startPC; pc < m.exitPC; ++pc)
        EXPECT_TRUE(cp.lineInfo[static_cast<std::size_t>(pc)] >= fi.minLine &&
                    cp.lineInfo[static_cast<std::size_t>(pc)] <= fi.maxLine)
            << "window line outside the callee at " << pc;
      EXPECT_GE(m.callLine, 1);
    }
  if (search.matches.empty()) return out;
  const std::set<int> changed = applyDeinlineMatches(bc, *search.infos, search.matches, roblox);
  EXPECT_FALSE(changed.empty());
  for (const int index : changed) {
    SCOPED_TRACE("prototype " + std::to_string(index));
    const auto it = search.matches.find(index);
    const std::vector<InlineMatch> none;
    mordwyn::testing::checkRewrite(before.protos[static_cast<std::size_t>(index)],
                                   bc.protos[static_cast<std::size_t>(index)], it == search.matches.end() ? none : it->second,
                                   roblox);
  }
  // The flow facts of every rewritten prototype compute.
  for (std::size_t i = 0; i < bc.protos.size(); ++i) {
    flow::FactSource source{bc, roblox, nullptr, nullptr};
    auto f = flow::computeFacts(source, static_cast<int>(i));
    EXPECT_TRUE(f.ok()) << "facts of prototype " << i << ": " << (f.ok() ? "" : f.error().message);
  }
  return out;
}

// Matches never outnumber the copies the compiler reports in any function.
void expectWithinRemarks(const std::vector<InlineMatch>& matches, const std::string& listing) {
  const auto copies = mordwyn::testing::inlinedCopiesByFunction(listing);
  std::map<int, int> found;
  for (const auto& m : matches) ++found[m.caller];
  for (const auto& [caller, n] : found) {
    const auto it = copies.find(caller);
    EXPECT_LE(n, it == copies.end() ? 0 : it->second) << "more matches than inlined copies in function " << caller;
  }
}

struct ProgramRow {
  const char* name;
  std::vector<Found> expected;  // at -g1 and -g2
};

const std::vector<ProgramRow>& programRows() {
  static const std::vector<ProgramRow> rows = {
      // Two copies of sq; add copied into g, into main, and into main's copy of g.
      {"square_and_add", {{"g", "add"}, {"main", "sq"}, {"main", "sq"}, {"main", "add"}, {"main", "add"}}},
      // clamp's test jumps onto the copy's final MOVE, which the matcher cannot
      // pair (by design); both copies of show come back, the second one after
      // a fast call that skips to its start.
      {"early_return", {{"main", "show"}, {"main", "show"}}},
      // scale reaches inner through a new upvalue of outer and one of inner.
      {"nested_threading", {{"inner", "scale"}, {"inner", "scale"}, {"main", "scale"}}},
      // pick's copies start after its folded first test and cannot be found
      // (by design); box's templates bind v to a register and to 7.
      {"constant_args", {{"main", "box"}, {"main", "box"}}},
      // f(2) folds to a constant (by design); g assigns its parameter and is
      // never a candidate; g itself is not taken for a copy of f.
      {"sibling_lookalike", {{"main", "f"}}},
      // The materialised comparison's LOADB skip is moved with the code.
      {"materialised_compare", {{"main", "less"}, {"main", "less"}}},
  };
  return rows;
}

TEST(DeinlineCompiled, ProgramsComeBackAsCalls) {
  if (!mordwyn::testing::luauToolsDir()) GTEST_SKIP() << "the Luau compiler is not at ../shared/tools/luau/bin";
  Compiled c;
  for (const auto& row : programRows()) {
    const std::string source =
        readTextFile(mordwyn::testing::dataPath(std::string("deinline/programs/") + row.name + ".luau"));
    for (const int debug : {1, 2}) {
      SCOPED_TRACE(std::string(row.name) + " -g" + std::to_string(debug));
      bytecode::Bytecode bc = c.compile(source, debug);
      const auto got = deinlineAndCheck(bc, false);
      EXPECT_EQ(got, row.expected);
      std::vector<InlineMatch> matches;
      bytecode::Bytecode third = c.compile(source, debug);
      deinlineAndCheck(third, false, &matches);
      expectWithinRemarks(matches, c.listing(source, debug));
      bytecode::Bytecode again = c.compile(source, debug);
      EXPECT_EQ(mordwyn::testing::detectLevel(again).value, row.expected.empty() ? -1 : 2);
    }
  }
}

// With every statement on one line the line test no longer tells copies
// from look-alike code: code identical to a callee's body (local r = p < q
// beside less(p, q)) may come back as a call, which computes the same value.
// What must hold is that the rewrite stays well-formed and that code which
// only looks similar (g, which assigns its parameter) is never taken for f.
TEST(DeinlineCompiled, OneLineVariants) {
  if (!mordwyn::testing::luauToolsDir()) GTEST_SKIP() << "the Luau compiler is not at ../shared/tools/luau/bin";
  Compiled c;
  for (const auto& row : programRows()) {
    const std::string source =
        oneLine(readTextFile(mordwyn::testing::dataPath(std::string("deinline/programs/") + row.name + ".luau")));
    SCOPED_TRACE(std::string(row.name) + " on one line");
    bytecode::Bytecode bc = c.compile(source, 1);
    const auto got = deinlineAndCheck(bc, false);
    for (const auto& f : got) EXPECT_FALSE(f.caller == "g" && f.callee == "f") << "a sibling taken for a copy";
  }
}

// Over every -O2 fixture with line information: matches never outnumber the
// compiler's own count of inlined copies in any function, every rewrite is
// well-formed, and the share of copies that come back as calls is printed.
TEST(DeinlineFixtures, MatchesAreCopiesAndRewritesAreWellFormed) {
  std::ifstream in(mordwyn::testing::dataPath("luau/manifest.tsv"));
  std::string line;
  std::getline(in, line);
  int copies = 0, matched = 0, files = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 6 || cols[2] != "2" || cols[3] == "0") continue;
    const bool roblox = cols[5] == "roblox";
    const auto bytes = mordwyn::testing::readData("luau/" + cols[0]);
    auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    if (!parsed) continue;
    SCOPED_TRACE(cols[0]);
    ++files;
    std::vector<InlineMatch> matches;
    deinlineAndCheck(*parsed, roblox, &matches);
    const fs::path listing = mordwyn::testing::dataPath("luau/listings/" + cols[1] + ".O2g" + cols[3] + ".txt");
    if (roblox || !fs::exists(listing)) continue;
    const std::string text = readTextFile(listing);
    expectWithinRemarks(matches, text);
    for (const auto& [fn, n] : mordwyn::testing::inlinedCopiesByFunction(text)) copies += n;
    matched += static_cast<int>(matches.size());
  }
  EXPECT_GT(files, 100);
  std::printf("%d of %d inlined copies in the listed fixtures come back as calls\n", matched, copies);
}

// scale is created in main and inlined into inner, a child of outer: outer
// and inner each get one new upvalue named after it (shared by both copies in
// inner), fed by a CAPTURE of main's register and of outer's new upvalue.
TEST(DeinlineCompiled, ClosureThreadedThroughUpvalues) {
  if (!mordwyn::testing::luauToolsDir()) GTEST_SKIP() << "the Luau compiler is not at ../shared/tools/luau/bin";
  Compiled c;
  bytecode::Bytecode bc = c.compile(readTextFile(mordwyn::testing::dataPath("deinline/programs/nested_threading.luau")), 2);
  const bytecode::Bytecode before = bc;
  deinlineAndCheck(bc, false);
  auto find = [&](const std::string& name) {
    for (std::size_t i = 0; i < bc.protos.size(); ++i)
      if (bc.protos[i].debugName == name) return static_cast<int>(i);
    return -1;
  };
  const int outer = find("outer"), inner = find("inner");
  ASSERT_GE(outer, 0);
  ASSERT_GE(inner, 0);
  for (const int p : {outer, inner}) {
    const auto& was = before.protos[static_cast<std::size_t>(p)];
    const auto& now = bc.protos[static_cast<std::size_t>(p)];
    EXPECT_EQ(now.upvalues, was.upvalues + 1);
    if (!was.upvalueNames.empty()) {
      EXPECT_EQ(now.upvalueNames.back(), "scale");
    }
  }
  // The CAPTUREs right after each closure creation.
  auto capturesAfterClosure = [&](int parent) {
    std::vector<std::pair<int, int>> out;
    auto dec = bytecode::decodeInstructions(false, bc.protos[static_cast<std::size_t>(parent)]);
    EXPECT_TRUE(dec.ok());
    bool in = false;
    for (const int pc : dec->order) {
      const auto& ins = dec->insts.at(pc);
      if (ins.op == bytecode::op::NEWCLOSURE || ins.op == bytecode::op::DUPCLOSURE) {
        in = true;
      } else if (in && ins.op == bytecode::op::CAPTURE) {
        out.push_back({ins.a, ins.b});
      } else {
        in = false;
      }
    }
    return out;
  };
  const auto outerCaps = capturesAfterClosure(outer);
  ASSERT_FALSE(outerCaps.empty());
  EXPECT_EQ(outerCaps.back(), (std::pair<int, int>{2, before.protos[static_cast<std::size_t>(outer)].upvalues}));
  const auto mainCaps = capturesAfterClosure(bc.main);
  ASSERT_FALSE(mainCaps.empty());
  EXPECT_EQ(mainCaps.back().first, 0);
}

TEST(DeinlineCompiled, NoLinesNoMatches) {
  if (!mordwyn::testing::luauToolsDir()) GTEST_SKIP() << "the Luau compiler is not at ../shared/tools/luau/bin";
  Compiled c;
  const std::string source = readTextFile(mordwyn::testing::dataPath("deinline/programs/square_and_add.luau"));
  bytecode::Bytecode bc = c.compile(source, 0);
  EXPECT_TRUE(deinlineAndCheck(bc, false).empty());
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline
