// In a program of its own, so that the threads below make the very first
// calls that load the process-wide description.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "decompiler/types/roblox_api_catalogue.h"
#include "decompiler/types/roblox_api_dump.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler::types {
namespace {

TEST(DefaultRobloxAPIDump, ConcurrentFirstCallsSeeOneObject) {
  constexpr int threads = 8;
  std::vector<const RobloxAPIDump*> seen(threads, nullptr);
  std::vector<char> knowsInstance(threads, 0);
  std::latch start(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      // Half of them come in through the class-name question.
      if (i % 2 == 0) knowsInstance[i] = isRobloxClassName("Instance");
      seen[i] = defaultRobloxAPIDump();
    });
  }
  for (auto& w : workers) w.join();
  for (int i = 0; i < threads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    if (i % 2 == 0) {
      EXPECT_EQ(knowsInstance[i] != 0, seen[0] != nullptr);
    }
  }
  // A build that carries a catalogue loads it.
  EXPECT_EQ(seen[0] != nullptr, !carriedRobloxAPICatalogue().empty());
  EXPECT_EQ(defaultRobloxAPIDump(), seen[0]);
}

}  // namespace
}  // namespace mordwyn::decompiler::types
