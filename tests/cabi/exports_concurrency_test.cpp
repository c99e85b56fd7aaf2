// Several host threads calling the exports at once, on different and on
// identical inputs; every answer must equal the one a lone call gives.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host_file.h"
#include "support/test_data.h"

namespace {

using host::Bytes;

// Makes n scripts whose bytecode differs in length (100, 101, ...) and in fill letter, which
// starts again at 'a' after 26, so mixed-up answers between scripts or inputs would show. The one
// ModuleScript has an empty Source beside its bytecode.
Bytes manyScripts(int n, const std::string& tag) {
  std::vector<std::string> names, bytecode;
  for (int i = 0; i < n; ++i) {
    names.push_back(tag + std::to_string(i));
    bytecode.push_back(std::string(100 + i, static_cast<char>('a' + i % 26)));
  }
  return host::model({
      host::inst(0, "Script", static_cast<std::uint32_t>(n)),
      host::inst(1, "ModuleScript", 1),
      host::prop(0, "Name", 1, names),
      host::prop(0, "Bytecode", 29, bytecode),
      host::prop(1, "Source", 1, {""}),
      host::prop(1, "Bytecode", 29, {"module"}),
  });
}

TEST(ExportsConcurrency, ThreadsShareNothingButTheAnswers) {
  const Bytes place = host::model({host::inst(0, "Workspace", 1, true), host::inst(1, "LocalScript", 2),
                                   host::prop(1, "Bytecode", 29, {"x", "y"})});
  const std::vector<Bytes> inputs = {manyScripts(12, "a"), manyScripts(3, "b"), place,
                                     mordwyn::testing::readData("rbx/baseplate-413.rbxl")};
  struct Expected {
    host::Call off, on, model;
    int kind;
  };
  // Filled by lone calls before any thread starts and only read afterwards, so the threads can
  // share it without a lock.
  std::vector<Expected> expected;
  for (const Bytes& in : inputs)
    expected.push_back({host::call(mordwyn_bytes, in, 0), host::call(mordwyn_bytes, in, 1, "none"),
                        host::call(mordwyn_rbxm, in, 0), mordwyn_detect_kind(in.data(), in.size(), nullptr)});
  // Kept as a pointer: the threads compare the address, not the text.
  const char* version = mordwyn_version();

  // The process id keeps parallel runs of the test apart, and the removal clears what an earlier
  // process with the same id may have left.
  const auto dir = std::filesystem::temp_directory_path() / ("mordwyn-cabi-concurrency-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string input = (dir / "in.rbxm").string(), shared = (dir / "shared" / "out.rbxm").string();
  {
    // The inner scope closes the stream, so the whole input is on disk before a thread opens it.
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(inputs[0].data()), static_cast<std::streamsize>(inputs[0].size()));
  }

  constexpr int kThreads = 8, kRounds = 6;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string own = (dir / ("own" + std::to_string(t)) / "out.rbxm").string();
      for (int round = 0; round < kRounds; ++round) {
        // Half the threads walk the inputs in the same order, so identical
        // inputs meet; the others start elsewhere.
        for (std::size_t k = 0; k < inputs.size(); ++k) {
          // With four inputs, even threads start at 0, threads 1 and 5 at input 1, and threads 3
          // and 7 at input 3.
          const std::size_t i = (k + (t % 2 == 0 ? 0 : t)) % inputs.size();
          const Expected& e = expected[i];
          const auto same = [](const host::Call& a, const host::Call& b) {
            return a.status == b.status && a.data == b.data && a.stats == b.stats && a.error == b.error;
          };
          if (!same(host::call(mordwyn_bytes, inputs[i], 0), e.off)) ++mismatches;
          if (!same(host::call(mordwyn_bytes, inputs[i], 1, "none"), e.on)) ++mismatches;
          if (!same(host::call(mordwyn_rbxm, inputs[i], 0), e.model)) ++mismatches;
          if (mordwyn_detect_kind(inputs[i].data(), inputs[i].size(), nullptr) != e.kind) ++mismatches;
        }
        if (mordwyn_version() != version) ++mismatches;
        // One thread clears the cache after each walk while others are in the middle of calls,
        // whose answers must not change.
        if (t == 3) mordwyn_clear_cache();
        for (const std::string* out : {&own, &shared}) {
          char* stats = nullptr;
          // The null test has to come before the comparison, since comparing a std::string with a
          // null pointer is undefined. The expected statistics come from a call with "none", so
          // "roblox" must give the same ones for this input.
          if (mordwyn_file(input.c_str(), out->c_str(), 1, 0, "roblox", 0, &stats, nullptr) != MORDWYN_STATUS_OK ||
              stats == nullptr || expected[0].on.stats != stats)
            ++mismatches;
          mordwyn_free(stats);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Writers of one output replace it whole: it holds exactly one rebuild.
  EXPECT_EQ(mordwyn::testing::readFile(shared), expected[0].on.data);
  // With 8 threads the count is 10; a temporary file left behind by a writer would raise it.
  std::size_t leftovers = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) ++leftovers;
  EXPECT_EQ(leftovers, 1u + 1u + kThreads);  // the input, the shared output, one output per thread
  std::filesystem::remove_all(dir);
}

}  // namespace
