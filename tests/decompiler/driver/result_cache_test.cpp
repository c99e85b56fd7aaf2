// The decompile result cache with the uncached work replaced by a counting
// fake: the key rules, recency and eviction, failures, clearing, racing
// misses, and the stack the uncached work runs on.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "common/large_stack.h"
#include "decompiler/driver/result_cache.h"
#include "decompiler/flow/small_stack.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::driver {
namespace {

using testing::bytesOf;

// Counts its calls; "fail..." bytecode fails; the text names every option.
struct CountingDecompiler {
  // Atomic because the concurrency test calls the fake from four threads at once.
  std::atomic<int> calls{0};

  UncachedDecompileFn fn() {
    return [this](const request::DecompileRequest& r) -> Result<std::string> {
      ++calls;
      const std::string text(reinterpret_cast<const char*>(r.bytecode.data()), r.bytecode.size());
      // A search that may start only at position 0 is a prefix test, so "fail" later in the
      // bytecode does not count.
      if (text.rfind("fail", 0) == 0) return Error::decompile("Cannot decompile " + text);
      return text + "|" + (r.roblox() ? "roblox" : "standard") + "|" + std::string(r.scriptName.text()) + "|" + r.types.name + "|" +
             (r.exact ? "exact" : "");
    };
  }
};

// Options with defaults, so that a test names only the field it is about and two untouched
// Requests ask for the same thing.
struct Request {
  std::string bytecode = "code";
  bool roblox = false;
  std::string name = "Main";
  std::string types = "roblox";
  bool exact = false;
  bool parallel = false;
};

request::DecompileRequest requestOf(const Request& r) {
  return request::makeDecompileRequest(bytesOf(r.bytecode), {.encoding = request::encodingOf(r.roblox),
                                                    .scriptName = r.name,
                                                    .typeSystem = r.types,
                                                    .exact = r.exact,
                                                    .parallel = r.parallel})
      .value();
}

// Wraps d anew on each call. The count lives in d, so it still adds up over several runs.
Result<std::string> run(DecompileResultCache& cache, CountingDecompiler& d, const Request& r) {
  return decompileThroughCache(cache, d.fn(), requestOf(r));
}

TEST(ResultCache, KeyRules) {
  struct Case {
    const char* what;
    Request first, second;
    bool shared;
  };
  // Every variant that must miss differs from the default in one field, so a wrongly shared entry
  // points at the field left out of the key.
  Request parallel;
  parallel.parallel = true;
  Request spaced;
  spaced.name = " Main ";
  Request emptyTypes, shoutedTypes;
  emptyTypes.types = "";
  shoutedTypes.types = " ROBLOX ";
  Request otherName, sameLengthName;
  otherName.name = "Other";
  // "Mian" has the length and the letters of "Main", so neither a length nor an order-blind sum
  // could tell the two apart.
  sameLengthName.name = "Mian";
  Request roblox;
  roblox.roblox = true;
  Request exact;
  exact.exact = true;
  Request none;
  none.types = "none";
  Request otherCode;
  // Also four bytes, so dataLen is equal and only the content can separate the keys.
  otherCode.bytecode = "cod3";
  Request longer;
  longer.bytecode = "code!";
  const Case cases[] = {
      {"the parallel flag is not part of the key", Request{}, parallel, true},
      {"script names are compared after cleaning", Request{}, spaced, true},
      {"type-system names are compared normalised", emptyTypes, shoutedTypes, true},
      {"different script names", Request{}, otherName, false},
      {"script names of the same length", Request{}, sameLengthName, false},
      {"opcode encoding", Request{}, roblox, false},
      {"exact mode", Request{}, exact, false},
      {"type system", Request{}, none, false},
      {"bytecode of the same length", Request{}, otherCode, false},
      {"bytecode of another length", Request{}, longer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh cache and counter per case keep the expected numbers at one or two and independent
    // of the order of the table.
    DecompileResultCache cache;
    CountingDecompiler d;
    Result<std::string> a = run(cache, d, c.first);
    Result<std::string> b = run(cache, d, c.second);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(d.calls.load(), c.shared ? 1 : 2);
    EXPECT_EQ(cache.size(), c.shared ? 1u : 2u);
    if (c.shared) {
      EXPECT_EQ(*a, *b);
    }
  }
}

TEST(ResultCache, UncachedWorkGetsTheRequestAsChecked) {
  DecompileResultCache cache;
  CountingDecompiler d;
  Request r;
  r.name = "  my script ";
  r.types = " NONE ";
  r.roblox = true;
  r.exact = true;
  Result<std::string> text = run(cache, d, r);
  ASSERT_TRUE(text.ok());
  // The work sees the checked values, not the raw ones: "  my script " arrives as my_script and "
  // NONE " as none.
  EXPECT_EQ(*text, "code|roblox|my_script|none|exact");
}

TEST(ResultCache, LeastRecentlyUsedEntryLeavesAtThe4097th) {
  // On a large stack the misses run in place instead of on a thread each.
  ASSERT_TRUE(runOnNewLargeStackThread([] {
    // A failed ASSERT in here returns only from the lambda, but it still marks the test as failed.
    DecompileResultCache cache;
    CountingDecompiler d;
    const auto numbered = [](int i) {
      Request r;
      r.bytecode = "code" + std::to_string(i);
      return r;
    };
    // Leaves 0 as the least recently used entry and 4095 as the most recent.
    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(run(cache, d, numbered(i)).ok());
    EXPECT_EQ(cache.size(), 4096u);
    ASSERT_TRUE(run(cache, d, numbered(0)).ok());  // a hit: 0 becomes the most recently used
    EXPECT_EQ(d.calls.load(), 4096);
    ASSERT_TRUE(run(cache, d, numbered(4096)).ok());  // evicts 1, now the least recently used
    EXPECT_EQ(cache.size(), 4096u);
    EXPECT_EQ(d.calls.load(), 4097);
    ASSERT_TRUE(run(cache, d, numbered(0)).ok());
    ASSERT_TRUE(run(cache, d, numbered(2)).ok());
    EXPECT_EQ(d.calls.load(), 4097);  // both still held
    // The hits on 0 and 2 moved both up, so storing 1 again pushes out 3 and the size stays at the
    // limit.
    ASSERT_TRUE(run(cache, d, numbered(1)).ok());
    EXPECT_EQ(d.calls.load(), 4098);  // 1 was gone
    EXPECT_EQ(cache.size(), 4096u);
  }).ok());
}

TEST(ResultCache, ByteBoundDropsLeastRecentlyUsedEntriesUntilTheNewOneFits) {
  DecompileCacheKey a, b, c, d, e;
  a.dataLen = 1;
  b.dataLen = 2;
  c.dataLen = 3;
  d.dataLen = 4;
  e.dataLen = 5;
  const std::string text(100, 'x');
  // Measured through entryBytes instead of written as 100, because an entry is charged for more
  // than its text. Texts of equal length cost the same, so the bound holds exactly three of them.
  const std::size_t unit = DecompileResultCache::entryBytes(a, text);
  DecompileResultCache cache(DecompileResultCache::kCapacity, 3 * unit);
  cache.store(a, text);
  cache.store(b, text);
  cache.store(c, text);
  EXPECT_EQ(cache.bytes(), 3 * unit);
  EXPECT_EQ(cache.lookup(a), text);  // now the most recently used

  // Room for the larger d takes both b and c, the least recently used.
  const std::string larger(200, 'y');
  // The new entry costs unit + 100. Dropping b alone would leave 2 * unit + unit + 100, still over
  // 3 * unit, so c has to go too. The lookup above saved a.
  cache.store(d, larger);
  EXPECT_EQ(cache.lookup(b), std::nullopt);
  EXPECT_EQ(cache.lookup(c), std::nullopt);
  EXPECT_EQ(cache.lookup(a), text);
  EXPECT_EQ(cache.lookup(d), larger);
  EXPECT_EQ(cache.bytes(), unit + DecompileResultCache::entryBytes(d, larger));

  // An entry over the bound is not stored and drops nothing.
  cache.store(e, std::string(3 * unit, 'z'));
  // The text alone fills the bound, and the entry's own cost puts it over. It must be refused
  // before anything is evicted, or a and d would be lost for nothing.
  EXPECT_EQ(cache.lookup(e), std::nullopt);
  EXPECT_EQ(cache.size(), 2u);

  // One exactly at the bound is stored alone.
  const std::string whole(3 * unit - DecompileResultCache::entryBytes(e, ""), 'w');
  // The length is the bound less the cost of an entry with no text, so the total is exactly 3 *
  // unit. The bound is inclusive, but a and d must both leave.
  cache.store(e, whole);
  EXPECT_EQ(cache.lookup(e), whole);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 3 * unit);
  cache.clear();
  // The byte total must go back with the entries, or later stores would evict against bytes no
  // longer held.
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(ResultCache, FailuresAreNotStored) {
  DecompileResultCache cache;
  CountingDecompiler d;
  Request r;
  r.bytecode = "fail-me";
  for (int i = 0; i < 2; ++i) {
    Result<std::string> text = run(cache, d, r);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message, "Cannot decompile fail-me");
  }
  // The second run has to call the work again, since a stored failure would keep answering for
  // that bytecode.
  EXPECT_EQ(d.calls.load(), 2);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(ResultCache, ClearForcesARecompute) {
  DecompileResultCache cache;
  CountingDecompiler d;
  ASSERT_TRUE(run(cache, d, Request{}).ok());
  ASSERT_TRUE(run(cache, d, Request{}).ok());
  EXPECT_EQ(d.calls.load(), 1);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  ASSERT_TRUE(run(cache, d, Request{}).ok());
  EXPECT_EQ(d.calls.load(), 2);
}

TEST(ResultCache, SecondStoreOfAKeyOnlyRefreshesIt) {
  // With room for two, storing c must evict one. Had the second store of a not refreshed it, a
  // would leave instead of b.
  DecompileResultCache cache(2);
  DecompileCacheKey a, b, c;
  a.dataLen = 1;
  b.dataLen = 2;
  c.dataLen = 3;
  cache.store(a, "first");
  cache.store(b, "b");
  cache.store(a, "second");  // a is the most recently used, text unchanged
  cache.store(c, "c");       // evicts b
  EXPECT_EQ(cache.lookup(a), "first");
  EXPECT_EQ(cache.lookup(b), std::nullopt);
  EXPECT_EQ(cache.lookup(c), "c");
}

TEST(ResultCache, Sha256OfKnownTexts) {
  const auto hex = [](const std::array<std::uint8_t, 32>& d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : d) {
      // High half first: 0xba gives digits 11 and 10, so "ba".
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    return out;
  };
  EXPECT_EQ(hex(sha256(bytesOf(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256(bytesOf("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ResultCacheConcurrency, RacingMissesBothDecompileAndLeaveOneEntry) {
  DecompileResultCache cache;
  std::atomic<int> calls{0};
  // Opens once two threads have arrived. If one request waited for the other or took its result,
  // the first would block here for ever, so such a change shows as a hang, not a failed check.
  std::latch bothInside(2);
  const UncachedDecompileFn slow = [&](const request::DecompileRequest&) -> Result<std::string> {
    ++calls;
    bothInside.arrive_and_wait();  // neither finishes before the other has missed
    return std::string("text");
  };
  const std::string code = "same bytes";
  // Sized before the threads start, so each writes its own element without a lock, and the joins
  // come before the reads.
  std::vector<std::string> results(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      Request same;
      same.bytecode = code;
      same.parallel = true;
      Result<std::string> r = decompileThroughCache(cache, slow, requestOf(same));
      results[i] = r.ok() ? *r : r.error().message;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(results, (std::vector<std::string>{"text", "text"}));
  // Both threads store under the same key, and the second store must not add an entry.
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ResultCacheConcurrency, ManyThreadsShareOneCache) {
  // Large-stack threads, as a rebuild's workers are: their misses run in place.
  DecompileResultCache cache(8);
  CountingDecompiler d;
  std::atomic<int> nextThread{0};
  std::atomic<int> wrong{0};
  const std::size_t started = runThreadsWithStack(4, [&] {
    const int t = nextThread++;
    for (int i = 0; i < 200; ++i) {
      Request r;
      // 7 and 12 share no factor, so each thread steps through all 12 codes: thread 1 asks for 1,
      // 8, 3, 10 and so on. Twelve codes in a cache of eight keep evictions going.
      r.bytecode = "code" + std::to_string((i * 7 + t) % 12);
      Result<std::string> text = run(cache, d, r);
      // The bar in the prefix keeps code1 from accepting the text of code10.
      if (!text.ok() || text->rfind(r.bytecode + "|", 0) != 0) ++wrong;
      // Clears at 0, 50, 100 and 150 in each thread, among the lookups and stores of the others.
      if (i % 50 == 0) cache.clear();
    }
  });
  EXPECT_EQ(started, 4u);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.size(), 8u);
}

// About 16 MiB of frames.
int deepRecursion(int depth) {
  // volatile makes the write and the reads real, so the frame is not optimised away.
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  // Adding after the call keeps it from being a tail call, which could reuse one frame for the
  // whole depth.
  return deepRecursion(depth - 1) + frame[0];
}

TEST(ResultCache, UncachedWorkOfASmallStackRequestRunsOnALargeStack) {
  DecompileResultCache cache;
  std::size_t stack = 0;
  std::thread::id worker, caller;
  const UncachedDecompileFn deep = [&](const request::DecompileRequest&) -> Result<std::string> {
    stack = currentThreadStackSize();
    worker = std::this_thread::get_id();
    // Far more than the caller's 256 KiB, so on the caller's stack this would overflow instead of
    // returning.
    deepRecursion(4096);
    return std::string("deep");
  };
  Request x;
  x.bytecode = "x";
  testing::runOnSmallStack(
      [&] {
        caller = std::this_thread::get_id();
        Result<std::string> r = decompileThroughCache(cache, deep, requestOf(x));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, "deep");
        // A hit stays on the caller's thread and does not call the work.
        stack = 0;
        Result<std::string> hit = decompileThroughCache(cache, deep, requestOf(x));
        ASSERT_TRUE(hit.ok());
        EXPECT_EQ(stack, 0u);
      },
      256 * 1024);
  // The hit did not run the work, so worker still holds the id from the miss. That thread ran
  // while the caller was alive, so the two ids cannot be one reused id.
  EXPECT_NE(worker, caller);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ResultCache, UncachedWorkOnALargeStackRunsInPlace) {
  DecompileResultCache cache;
  std::thread::id worker, caller;
  const UncachedDecompileFn where = [&](const request::DecompileRequest&) -> Result<std::string> {
    worker = std::this_thread::get_id();
    return std::string("here");
  };
  Request y;
  y.bytecode = "y";
  y.parallel = true;
  ASSERT_TRUE(runOnNewLargeStackThread([&] {
                caller = std::this_thread::get_id();
                ASSERT_TRUE(decompileThroughCache(cache, where, requestOf(y)).ok());
              }).ok());
  // Equal ids show that the miss started no further thread, even with the parallel flag set.
  EXPECT_EQ(worker, caller);
}

}  // namespace
}  // namespace mordwyn::decompiler::driver
