// The exact-line oracle: every fixture script compiled with line
// information is decompiled in exact mode, the source is compiled again at
// the fixture's own optimisation level with -g1, and for each function the
// source lines that carry instructions are compared with those of the
// original compilation. Functions are paired by their index (the compiler
// numbers them in source order); the main function, numbered last, is
// paired with the other main function, so that a function more or less on
// one side does not shift it. Prints the share of original lines kept per
// level and fails below a floor. The same measure runs over the corpus of
// real code beside the project, where -O2's inlining adds and drops
// functions: there functions are paired in order, so that one more or less
// does not shift the others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "support/luau_tools.h"
#include "support/real_corpus.h"
#include "support/script_stride.h"
#include "support/test_data.h"

namespace mordwyn {
namespace {

namespace fs = std::filesystem;

// Below this share of original lines kept, at any level, the test fails.
// The first measurement (before table constructors decompile) kept 76.7 to
// 76.9 per cent at each level; most of the loss is the dispatch form of the
// largest fixture.
constexpr double kFloorPercent = 70.0;

using LineSets = std::map<int, std::set<int>>;  // function index -> source lines with instructions

struct ListedFunction {
  int index = 0;
  std::string name;     // "??" for a function without a debug name
  std::set<int> lines;  // source lines with instructions
};

// Reads a `luau-compile --text` listing: "Function N (name):" starts a
// function, "  L: source" names the line of the instructions after it;
// remarks and blank lines carry no instructions.
std::vector<ListedFunction> readFunctions(std::string_view text) {
  std::vector<ListedFunction> out;
  int pending = -1;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("Function ")) {
      ListedFunction f;
      f.index = std::atoi(std::string(line.substr(9)).c_str());
      const std::size_t open = line.find(" (");
      if (open != std::string_view::npos && line.ends_with("):")) f.name = line.substr(open + 2, line.size() - open - 4);
      out.push_back(std::move(f));
      pending = -1;
      continue;
    }
    if (out.empty() || line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const std::size_t digits = line.find_first_not_of(' ');
    const std::size_t colon = line.find(": ");
    if (digits != std::string_view::npos && colon != std::string_view::npos && colon > digits &&
        line.substr(digits, colon - digits).find_first_not_of("0123456789") == std::string_view::npos) {
      pending = std::atoi(std::string(line.substr(digits, colon - digits)).c_str());
      continue;
    }
    if (line.starts_with("REMARK")) continue;
    if (pending >= 0) out.back().lines.insert(pending);
  }
  return out;
}

LineSets readListing(std::string_view text) {
  LineSets out;
  for (ListedFunction& f : readFunctions(text)) out[f.index] = std::move(f.lines);
  return out;
}

struct Kept {
  std::size_t kept = 0;
  std::size_t total = 0;
};

Kept compareListings(const LineSets& original, const LineSets& again) {
  Kept k;
  if (original.empty()) return k;
  const int mainOriginal = original.rbegin()->first;
  const int mainAgain = again.empty() ? -1 : again.rbegin()->first;
  for (const auto& [index, lines] : original) {
    k.total += lines.size();
    const int paired = index == mainOriginal ? mainAgain : index;
    if (paired == mainAgain && index != mainOriginal) continue;
    const auto it = again.find(paired);
    if (it == again.end()) continue;
    for (int line : lines) k.kept += it->second.contains(line) ? 1 : 0;
  }
  return k;
}

std::size_t sharedLines(const std::set<int>& a, const std::set<int>& b) {
  std::size_t n = 0;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++n, ++i, ++j;
    }
  }
  return n;
}

std::size_t lineTotal(const std::vector<ListedFunction>& functions) {
  std::size_t n = 0;
  for (const ListedFunction& f : functions) n += f.lines.size();
  return n;
}

// Two listed functions may be one function in both texts unless both have
// debug names and the names differ: a name the text lost or gained does not
// make them two.
bool namesAgree(const ListedFunction& a, const ListedFunction& b) {
  return a.name == b.name || a.name == "??" || b.name == "??";
}

// Functions paired in order, each with at most one, so that the most lines
// are shared: a function more or less on one side (an inlined copy, a
// wrapper) does not shift the pairs after it. With `namesAgree` set only
// functions whose names agree are paired. Pairs never cross, and a pair
// counts only the lines both functions have, so a function is credited
// with at most one original function's lines: that of the same place in
// the source, whose name it does not contradict.
Kept alignInOrder(const std::vector<ListedFunction>& original, const std::vector<ListedFunction>& again,
                  bool agreeingNames) {
  const std::size_t m = again.size();
  std::vector<std::size_t> row(m + 1, 0), next(m + 1, 0);
  for (const ListedFunction& f : original) {
    for (std::size_t j = 1; j <= m; ++j) {
      next[j] = std::max(row[j], next[j - 1]);
      if (!f.lines.empty() && (!agreeingNames || namesAgree(f, again[j - 1])))
        next[j] = std::max(next[j], row[j - 1] + sharedLines(f.lines, again[j - 1].lines));
    }
    std::swap(row, next);
  }
  return {row[m], lineTotal(original)};
}

struct Fixture {
  std::string bytecode;  // relative to the data folder
  std::string listing;   // the original listing, relative (empty: compile `program`)
  std::string program;   // the original program, relative
  int level = 0;
};

// Standard-encoding fixtures with line information (-g1, -g2).
std::vector<Fixture> fixturesWithLines() {
  std::vector<Fixture> out;
  auto add = [&](const std::string& folder, bool corpus) {
    for (const fs::path& p : testing::dataFiles(folder, ".luauc")) {
      const std::string name = p.filename().string();  // program.O<o>g<g>.luauc
      const std::size_t dot = name.find('.');
      if (dot == std::string::npos || name.size() < dot + 5 || name[dot + 1] != 'O') continue;
      const std::string levels = name.substr(dot + 1, name.size() - dot - 1 - 6);
      if (levels.size() != 4 || levels[2] != 'g' || levels[3] == '0') continue;
      const std::string program = name.substr(0, dot);
      Fixture f;
      f.bytecode = folder + "/" + name;
      f.level = levels[1] - '0';
      if (corpus) {
        f.listing = "luau/listings/" + program + "." + levels + ".txt";
        if (!fs::exists(testing::dataPath(f.listing))) continue;
      } else {
        f.program = "roundtrip/programs/" + program + ".luau";
        if (!fs::exists(testing::dataPath(f.program))) continue;
      }
      out.push_back(std::move(f));
    }
  };
  add("luau/bytecode", true);
  add("roundtrip/bytecode", false);
  return out;
}

std::string readText(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = testing::readFile(path);
  return {bytes.begin(), bytes.end()};
}

TEST(ExactLines, InstructionsStayOnTheirOriginalLines) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-exact-lines-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  std::map<int, Kept> perLevel;
  int decompiled = 0, skipped = 0;
  const std::vector<Fixture> fixtures = fixturesWithLines();
  const std::size_t stride = testing::scriptStride();
  for (std::size_t at = 0; at < fixtures.size(); at += stride) {
    const Fixture& f = fixtures[at];
    const std::vector<std::uint8_t> bytes = testing::readData(f.bytecode);
    Result<std::string> text = decompiler::driver::decompileWithOptions(
        decompiler::request::makeDecompileRequest(bytes, {.typeSystem = "none", .exact = true}).value());
    if (!text.ok()) {
      ++skipped;  // not decompilable yet; the round trip accounts for these
      continue;
    }
    ++decompiled;
    const std::string options = "--text -O" + std::to_string(f.level) + " -g1";
    const testing::ToolRun again = testing::runLuauTool("luau-compile", options, *text, scratch);
    ASSERT_EQ(again.status, 0) << f.bytecode << ": the exact-mode output does not compile\n" << again.output;
    std::string original;
    if (!f.listing.empty()) {
      original = readText(testing::dataPath(f.listing));
    } else {
      const testing::ToolRun run =
          testing::runLuauTool("luau-compile", options, readText(testing::dataPath(f.program)), scratch);
      ASSERT_EQ(run.status, 0) << f.program << "\n" << run.output;
      original = run.output;
    }
    const Kept k = compareListings(readListing(original), readListing(again.output));
    perLevel[f.level].kept += k.kept;
    perLevel[f.level].total += k.total;
    std::cout << "[ exact lines ] " << f.bytecode << ": " << k.kept << " of " << k.total << "\n";
  }
  fs::remove_all(scratch);
  std::cout << "[ exact lines ] " << decompiled << " decompiled, " << skipped << " not yet (stride " << stride << ")\n";
  for (const auto& [level, k] : perLevel) {
    const double percent = k.total == 0 ? 100.0 : 100.0 * static_cast<double>(k.kept) / static_cast<double>(k.total);
    std::cout << "[ exact lines ] -O" << level << ": " << k.kept << " of " << k.total << " original lines kept ("
              << percent << "%)\n";
    EXPECT_GE(percent, kFloorPercent) << "-O" << level;
  }
}

struct CorpusScript {
  std::string name;         // relative to the corpus folder
  std::string error;        // why the script was not measured, or what failed
  bool failed = false;      // the exact-mode output does not compile
  Kept paired, aligned;  // names agreeing, and any names
};

// One corpus script at one level: compiled with -g1, decompiled in exact
// mode, and the text compiled again with the same options.
CorpusScript measureCorpusScript(const fs::path& source, int level, const fs::path& scratch) {
  CorpusScript out;
  out.name = fs::relative(source, testing::realCorpusDir()).string();
  const std::string options = "-O" + std::to_string(level) + " -g1";
  const testing::ToolRun binary = testing::runLuauToolOnFile("luau-compile", "--binary " + options, source, scratch / "original.luauc");
  const testing::ToolRun listing = testing::runLuauToolOnFile("luau-compile", "--text " + options, source, scratch / "original.txt");
  if (binary.status != 0 || listing.status != 0 || binary.output.empty() || binary.output[0] == '\0') {
    out.error = "the original does not compile";
    return out;
  }
  const std::vector<std::uint8_t> bytes(binary.output.begin(), binary.output.end());
  Result<std::string> text = decompiler::driver::decompileWithOptions(
      decompiler::request::makeDecompileRequest(bytes, {.typeSystem = "none", .exact = true}).value());
  if (!text.ok()) {
    out.error = "does not decompile: " + text.error().message;
    return out;
  }
  const testing::ToolRun again = testing::runLuauTool("luau-compile", "--text " + options, *text, scratch);
  if (again.status != 0) {
    out.failed = true;
    out.error = "the exact-mode output does not compile: " + again.output.substr(0, 400);
    return out;
  }
  const std::vector<ListedFunction> before = readFunctions(listing.output);
  const std::vector<ListedFunction> after = readFunctions(again.output);
  out.paired = alignInOrder(before, after, true);
  out.aligned = alignInOrder(before, after, false);
  return out;
}

std::string percentOf(const Kept& k) {
  const double percent = k.total == 0 ? 100.0 : 100.0 * static_cast<double>(k.kept) / static_cast<double>(k.total);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", percent);
  return text;
}

// The real-code figure: every script of the corpus beside the project at
// -O0, -O1 and -O2 (-g1), on worker threads. Every exact-mode output must
// compile; the share of instruction lines kept is printed per level, with
// functions paired in order among those whose names agree, and with any
// names, followed by the scripts that lose the most lines.
TEST(ExactLines, RealCodeKeepsItsInstructionLines) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  const std::vector<fs::path> sources = testing::realCorpusFiles();
  if (sources.empty()) GTEST_SKIP() << "no corpus at " << testing::realCorpusDir().string() << ": nothing to measure";
  const std::size_t stride = testing::scriptStride();
  std::vector<std::pair<int, const fs::path*>> jobs;
  for (int level = 0; level <= 2; ++level)
    for (std::size_t at = 0; at < sources.size(); at += stride) jobs.emplace_back(level, &sources[at]);
  std::vector<CorpusScript> results(jobs.size());
  std::atomic<std::size_t> nextJob{0};
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-exact-corpus-" + std::to_string(::getpid()));
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      const fs::path own = scratch / std::to_string(w);
      fs::create_directories(own);
      for (std::size_t j; (j = nextJob.fetch_add(1)) < jobs.size();)
        results[j] = measureCorpusScript(*jobs[j].second, jobs[j].first, own);
    });
  }
  for (std::thread& t : threads) t.join();
  fs::remove_all(scratch);

  for (int level = 0; level <= 2; ++level) {
    Kept paired, aligned;
    std::vector<const CorpusScript*> measured;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      if (jobs[j].first != level) continue;
      const CorpusScript& r = results[j];
      EXPECT_FALSE(r.failed) << r.name << " at -O" << level << ": " << r.error;
      if (!r.error.empty()) {
        std::cout << "[ exact lines ] -O" << level << " " << r.name << ": " << r.error << "\n";
        continue;
      }
      paired.kept += r.paired.kept, paired.total += r.paired.total;
      aligned.kept += r.aligned.kept, aligned.total += r.aligned.total;
      measured.push_back(&r);
    }
    std::cout << "[ exact lines ] corpus -O" << level << " -g1, " << measured.size() << " scripts (stride " << stride
              << "): " << paired.kept << " of " << paired.total << " instruction lines kept with functions paired in order where their names agree ("
              << percentOf(paired) << "), " << aligned.kept << " with any names (" << percentOf(aligned) << ")\n";
    std::sort(measured.begin(), measured.end(), [](const CorpusScript* a, const CorpusScript* b) {
      return a->paired.total - a->paired.kept > b->paired.total - b->paired.kept;
    });
    for (std::size_t i = 0; i < std::min<std::size_t>(5, measured.size()); ++i)
      std::cout << "[ exact lines ]   " << measured[i]->name << ": " << measured[i]->paired.kept << " of "
                << measured[i]->paired.total << " paired, " << measured[i]->aligned.kept << " with any names\n";
  }
}

// Shapes that once left their lines: each program's instructions must all
// come back on their original lines at every level listed.
TEST(ExactLines, LaidOutShapesKeepEveryLine) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  struct Case {
    const char* what;
    std::vector<int> levels;
    std::string source;
    bool dispatch = false;  // every function in the dispatch form
    std::string nameTaken = {};  // a debug name that is lost, being taken
  };
  // A main function with more locals than the normal mode may declare,
  // ten of them captured: table mode, with a set-up line per boxed register.
  std::string manyLocals;
  for (int i = 1; i <= 180; ++i) manyLocals += "local a" + std::to_string(i) + " = tostring(" + std::to_string(i) + ")\n";
  for (int i = 1; i <= 10; ++i)
    manyLocals += "local function f" + std::to_string(i) + "() a" + std::to_string(i) + " = a" + std::to_string(i) +
                  " .. \"!\" return a" + std::to_string(i) + " end\n";
  manyLocals += "local s = 0\n";
  for (int i = 1; i <= 180; ++i) manyLocals += "s = s + #a" + std::to_string(i) + "\n";
  manyLocals += "print(f1(), f2(), f3(), f4(), f5(), f6(), f7(), f8(), f9(), f10(), s)\n";
  const std::string dense =
      "local function count(t)\n    local n = 0\n    for _, v in t do\n        if v then\n            n += 1\n"
      "        else\n            break\n        end\n    end\n    return n\nend\nlocal a = count({true, true, false})\n"
      "local b = a * 2\nprint(a, b)\nprint(count({}))\n";
  // More closures over a table-mode frame than snapshot locals fit: each
  // reads the slots of the locals it captures.
  std::string tableClosures = "local seed = {}\nfor i = 1, 185 do\n    seed[i] = i\nend\n";
  for (int from = 1; from <= 185; from += 20) {
    const int to = std::min(from + 19, 185);
    std::string names;
    for (int i = from; i <= to; ++i) names += (i > from ? ", a" : "a") + std::to_string(i);
    tableClosures += "local " + names + " = table.unpack(seed, " + std::to_string(from) + ", " + std::to_string(to) + ")\n";
  }
  tableClosures += "local count = 0\nlocal m = {}\n";
  for (int k = 1; k <= 36; ++k) {
    std::string sum;
    for (int j = 0; j < 7; ++j) sum += "a" + std::to_string((k * 5 + j * 11) % 185 + 1) + " + ";
    tableClosures += "m.f" + std::to_string(k) + " = function(x)\n    count = count + 1\n    return " + sum + "x\nend\n";
  }
  tableClosures += "print(m.f1(1), m.f36(2), count)\n";
  std::string exports = "local exports = {}\n";
  for (int i = 1; i <= 18; ++i) {
    const std::string n = std::to_string(i);
    exports += i % 3 == 0 ? "local function f" + n + "(x)\n    return x + " + n + "\nend\nexports.f" + n + " = f" + n + "\n"
                          : "exports.f" + n + " = function(x)\n    return x * " + n + "\nend\n";
  }
  exports += "print(exports.f1(1), exports.f18(2))\nreturn exports\n";
  std::string numbers = "local t = {\n";
  for (int row = 0; row < 4; ++row) {
    numbers += "   ";
    for (int i = 1; i <= 20; ++i) numbers += " " + std::to_string(row * 20 + i + 15) + ",";
    numbers += "\n";
  }
  numbers += "}\n";
  const Case cases[] = {
      {"a list constructor over four lines, then a function", {1},
       numbers + "local function f(a)\n    return a + #t\nend\nprint(f(1), t[80])\n"},
      {"a list constructor over four lines, then a global", {1, 2}, numbers + "g = #t\nprint(g, t[80])\n"},
      {"a keyed constructor with a nested list and a call over lines", {1, 2},
       "local config = {\n    limits = {\n        low = 1,\n        high = 100,\n    },\n    names = {\n"
       "        \"first\",\n        \"second\",\n    },\n    size = select(\n        \"#\",\n        1,\n"
       "        2\n    ),\n}\nprint(config.limits.high, config.names[2], config.size)\n"},
      {"call arguments over several lines, inside a call with an open list", {1, 2},
       "print(\n    string.format(\n        \"%s-%s\",\n        \"one\",\n        \"two\"\n    )\n)\n"
       "print(math.max(\n    1,\n    tonumber(\"7\"),\n    3\n))\n"},
      {"a generic for over a constructor written over lines", {1, 2},
       "local n = 0\nfor _, v in {\n    tostring(1),\n    tostring(2),\n    tostring(3),\n} do\n"
       "    n = n + #v\nend\nprint(n)\n"},
      {"a one-line function with an if and an else", {1},
       "local function f(n) if n > 2 then return n else return -n end end; print(f(1), f(3))\n"
       "local s = 0; for i = 1, 3 do s = s + f(i) end; print(s)\n"},
      {"a main function in table mode", {1, 2}, manyLocals},
      {"a table-mode main function with more closures than copies fit", {0, 1}, tableClosures},
      {"fields set one by one, with local functions between them", {1, 2}, exports},
      {"values on the line after their field or target", {0, 1, 2},
       "local t = {}\nlocal x =\n    tostring(1)\nt.a =\n    tostring(x)\nt.b = --[[ c ]]\n    4\nlocal y = {\n    k =\n"
       "        tostring(2),\n    j = 5,\n}\nprint(x, t, y)\n"},
      {"the results of one call in several registers, then constants", {0, 1},
       "local a, b = string.byte(\"ab\", 1, 2)\nlocal c = 5\nlocal d = {}\nprint(a, b, c, d)\n"},
      {"functions in the dispatch form, then statements on every line", {0, 1}, dense, true},
      {"function statements to locals declared before them, in a function and in the main function", {0, 1},
       "local function make(n)\n    local cleanUp\n    local busy = false\n    local function schedule()\n"
       "        if busy == false then\n            busy = true\n            task.defer(cleanUp)\n        end\n"
       "    end\n    function cleanUp()\n        busy = false\n        print(n)\n    end\n    return schedule\nend\n"
       "local later\nlocal function first()\n    return later()\nend\nfunction later()\n    return 1\nend\n"
       "print(make(2), first())\n"},
      {"local and global function statements in a table-mode main function", {0, 1},
       manyLocals + "function report(x)\n    return x\nend\nprint(report(s))\n"},
      {"a function statement to a local whose name a field also has", {0, 1},
       "local toJSON\nlocal function walk(n)\n    return toJSON(n)\nend\nfunction toJSON(n)\n    if n > 0 then\n"
       "        return walk(n - 1)\n    end\n    return n\nend\nlocal root = {\n    toJSON = function()\n"
       "        return toJSON(3)\n    end,\n}\nprint(root.toJSON())\n", false, "toJSON"},
  };
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-exact-shapes-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const Case& c : cases) {
    for (int level : c.levels) {
      SCOPED_TRACE(std::string(c.what) + " at -O" + std::to_string(level));
      const std::string options = "-O" + std::to_string(level) + " -g1";
      const testing::ToolRun compiled = testing::runLuauTool("luau-compile", "--binary " + options, c.source, scratch);
      ASSERT_EQ(compiled.status, 0) << compiled.output;
      const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
      const decompiler::request::DecompileRequest request =
          decompiler::request::makeDecompileRequest(bytes, {.typeSystem = "none", .exact = true}).value();
      decompiler::driver::DispatchProbe probe;
      probe.forceDispatch = c.dispatch;
      Result<std::string> text = decompiler::driver::decompileProbingDispatch(request, probe);
      ASSERT_TRUE(text.ok()) << text.error().message;
      if (c.dispatch) {
        EXPECT_GT(probe.dispatched, 0);
      }
      const testing::ToolRun again = testing::runLuauTool("luau-compile", "--text " + options, *text, scratch);
      ASSERT_EQ(again.status, 0) << again.output << "\n" << *text;
      const testing::ToolRun original = testing::runLuauTool("luau-compile", "--text " + options, c.source, scratch);
      ASSERT_EQ(original.status, 0) << original.output;
      const Kept k = compareListings(readListing(original.output), readListing(again.output));
      EXPECT_EQ(k.kept, k.total) << *text;
      // Every function keeps its debug name, or loses it when the name it
      // would be written under is taken: never a name of its own.
      const std::vector<ListedFunction> before = readFunctions(original.output), after = readFunctions(again.output);
      ASSERT_EQ(before.size(), after.size()) << *text;
      for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(before[i].name == after[i].name || (after[i].name == "??" && c.nameTaken == before[i].name))
            << "function " << i << " " << before[i].name << " came back as " << after[i].name << "\n" << *text;
      }
    }
  }
  fs::remove_all(scratch);
}

TEST(ExactLines, ListingReader) {
  const std::string listing =
      "Function 0 (show):\n"
      "    3: \tprint(label, ...)\n"
      "GETIMPORT R1 1 [print]\n"
      "CALL R1 -1 0\n"
      "    4: end\n"
      "RETURN R0 0\n"
      "\n"
      "Function 1 (?\?):\n"
      "    2: local function show(label, ...)\n"
      "REMARK builtin tonumber/1\n"
      "    7: local x = 1\n"
      "DUPCLOSURE R0 K0 ['show']\n"
      "L0: RETURN R0 0\n";
  const LineSets sets = readListing(listing);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets.at(0), (std::set<int>{3, 4}));
  EXPECT_EQ(sets.at(1), (std::set<int>{7}));  // line 2 holds only a remark
  // The main function (last) pairs with the other main, whatever its index.
  LineSets again = {{0, {3}}, {1, {9}}, {2, {7}}};
  const Kept k = compareListings(sets, again);
  EXPECT_EQ(k.total, 3u);
  EXPECT_EQ(k.kept, 2u);
  const std::vector<ListedFunction> functions = readFunctions(listing);
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].name, "show");
  EXPECT_EQ(functions[1].name, "??");
}

TEST(ExactLines, FunctionPairings) {
  using F = ListedFunction;
  const std::vector<F> original = {{0, "a", {1, 2}}, {1, "??", {4, 5}}, {2, "b", {7}}, {3, "??", {9, 10}}};
  struct Case {
    const char* what;
    std::vector<F> again;
    std::size_t paired, aligned;
  };
  const Case cases[] = {
      {"as many functions", {{0, "a", {1, 2}}, {1, "??", {4}}, {2, "b", {8}}, {3, "??", {9, 10}}}, 5, 5},
      {"one more: the pairs after it do not shift",
       {{0, "a", {1, 2}}, {1, "??", {3}}, {2, "??", {4, 5}}, {3, "b", {7}}, {4, "??", {9, 10}}}, 7, 7},
      {"one fewer", {{0, "a", {1, 2}}, {1, "b", {7}}, {2, "??", {9, 10}}}, 5, 5},
      {"names lost and one more", {{0, "??", {1, 2}}, {1, "??", {4, 5}}, {2, "??", {7}}, {3, "??", {3}}, {4, "??", {9, 10}}},
       7, 7},
      {"pairs never cross", {{0, "??", {9, 10}}, {1, "a", {1, 2}}, {2, "??", {4, 5}}, {3, "b", {7}}, {4, "??", {}}}, 5, 5},
      {"names that differ are two functions", {{0, "b", {1, 2}}, {1, "??", {4, 5}}, {2, "a", {7}}, {3, "??", {9, 10}}}, 4,
       7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(alignInOrder(original, c.again, true).total, 7u) << c.what;
    EXPECT_EQ(alignInOrder(original, c.again, true).kept, c.paired) << c.what;
    EXPECT_EQ(alignInOrder(original, c.again, false).kept, c.aligned) << c.what;
  }
}

}  // namespace
}  // namespace mordwyn
