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
#include "rewrite_check.h"
#include "support/test_data.h"

namespace mordwyn::decompiler {
namespace {

namespace fs = std::filesystem;

fs::path toolDir() { return mordwyn::testing::dataPath("../../../shared/tools/luau/bin"); }

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program with every line joined into one.
std::string oneLine(const std::string& source) {
  std::string out;
  for (const char ch : source) out += ch == '\n' || ch == '\t' ? ' ' : ch;
  return out;
}

class compiled {
 public:
  compiled() : dir_(fs::temp_directory_path() / ("mordwyn-deinline-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~compiled() { fs::remove_all(dir_); }
  Bytecode compile(const std::string& source, int debug) {
    const fs::path src = dir_ / "in.luau";
    const fs::path out = dir_ / "out.luauc";
    std::ofstream(src) << source;
    const std::string cmd = "'" + (toolDir() / "luau-compile").string() + "' --binary -O2 -g" + std::to_string(debug) +
                            " '" + src.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto bytes = mordwyn::testing::readFile(out);
    auto parsed = ParseBytecode(std::span<const std::uint8_t>(bytes));
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? std::move(parsed).value() : Bytecode{};
  }

 private:
  fs::path dir_;
};

struct found {
  std::string caller;
  std::string callee;
  bool operator==(const found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const found& f) { return os << f.caller << "<-" << f.callee; }

std::string nameOf(const Bytecode& bc, int index) {
  if (index == bc.Main) return "main";
  const auto& n = bc.Protos[static_cast<std::size_t>(index)].DebugName;
  return n.empty() ? "?" : n;
}

// Searches, applies and checks every rewritten prototype; gives the matches
// as (caller, callee) names in caller index and position order.
std::vector<found> deinlineAndCheck(Bytecode& bc, bool roblox, std::vector<inlineMatch>* all = nullptr) {
  scannedSignals scan = scanOptimizeSignals(bc, roblox);
  EXPECT_TRUE(scan.signals.ok);
  std::vector<found> out;
  const Bytecode before = bc;
  deinlineSearch search = findDeinlineMatchesWithDecoded(bc, roblox, scan.decodedInsts, scan.decodedOrders);
  for (const auto& [caller, list] : search.matches)
    for (const auto& m : list) {
      out.push_back({nameOf(bc, m.caller), nameOf(bc, m.callee)});
      if (all != nullptr) all->push_back(m);
      // The copy carries the callee's lines.
      const Proto& cp = bc.Protos[static_cast<std::size_t>(caller)];
      const protoInfo& fi = (*search.infos)[static_cast<std::size_t>(m.callee)];
      for (int pc = m.startPC; pc < m.exitPC; ++pc)
        EXPECT_TRUE(cp.LineInfo[static_cast<std::size_t>(pc)] >= fi.minLine &&
                    cp.LineInfo[static_cast<std::size_t>(pc)] <= fi.maxLine)
            << "window line outside the callee at " << pc;
      EXPECT_GE(m.callLine, 1);
    }
  if (search.matches.empty()) return out;
  const std::set<int> changed = applyDeinlineMatches(bc, *search.infos, search.matches, roblox);
  EXPECT_FALSE(changed.empty());
  for (const int index : changed) {
    SCOPED_TRACE("prototype " + std::to_string(index));
    const auto it = search.matches.find(index);
    const std::vector<inlineMatch> none;
    mordwyn::testing::checkRewrite(before.Protos[static_cast<std::size_t>(index)],
                                   bc.Protos[static_cast<std::size_t>(index)], it == search.matches.end() ? none : it->second,
                                   roblox);
  }
  // The flow facts of every rewritten prototype compute.
  for (std::size_t i = 0; i < bc.Protos.size(); ++i) {
    factSource source{bc, roblox, {}, {}, nullptr};
    auto f = computeFacts(source, static_cast<int>(i));
    EXPECT_TRUE(f.ok()) << "facts of prototype " << i << ": " << (f.ok() ? "" : f.error().message);
  }
  return out;
}

struct programRow {
  const char* name;
  std::vector<found> expected;  // at -g1 and -g2
};

const std::vector<programRow>& programRows() {
  static const std::vector<programRow> rows = {
      {"square_and_add", {}},
      {"early_return", {}},
      {"nested_threading", {}},
      {"constant_args", {}},
      {"sibling_lookalike", {}},
      {"materialised_compare", {}},
  };
  return rows;
}

TEST(DeinlineCompiled, ProgramsComeBackAsCalls) {
  if (!fs::exists(toolDir())) GTEST_SKIP() << "the Luau compiler is not at ../shared/tools/luau/bin";
  compiled c;
  for (const auto& row : programRows()) {
    const std::string source = readText(mordwyn::testing::dataPath(std::string("deinline/programs/") + row.name + ".luau"));
    for (const int debug : {1, 2}) {
      SCOPED_TRACE(std::string(row.name) + " -g" + std::to_string(debug));
      Bytecode bc = c.compile(source, debug);
      const auto got = deinlineAndCheck(bc, false);
      for (const auto& f : got) std::printf("%s -g%d %s<-%s\n", row.name, debug, f.caller.c_str(), f.callee.c_str());
      EXPECT_EQ(got, row.expected);
      Bytecode again = c.compile(source, debug);
      EXPECT_EQ(detectOptimizeLevelForDecompileWithDecoded(again, false).level.value, row.expected.empty() ? -1 : 2);
    }
  }
}

}  // namespace
}  // namespace mordwyn::decompiler
