// Decompile jobs with fake decompile functions: outcomes, ordering, threads
// and faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "common/large_stack.h"
#include "rebuild_support.h"
#include "reconstruction/reconstruct.h"

namespace mordwyn::testing::rbx {
namespace {

using reconstruction::KindAny;
using reconstruction::Options;
using reconstruction::RebuildSeams;

const Options kDecompile{true, true, "roblox", false};

std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Class 5 (its bytecode chunk first in the file) with `n5` scripts, then
// class 1 with `n1`. Bytecode "fail..." makes the fake decompiler fail.
Buffer twoClasses(int n5, int n1) {
  std::vector<std::string> bc5 = numbered("fail5-", n5), bc1 = numbered("ok1-", n1);
  // One failure in the middle of class 1, so that successes on both sides show whether results
  // keep their places. With a single script there is no second entry to replace.
  if (n1 > 1) bc1[1] = "fail1-1";
  // The INST chunks put class 1 first and the Bytecode chunks put class 5 first, so the order of
  // the reported failures shows which of the two is followed. Class 5 has no Name chunk.
  return file({
      chunk("INST", instBody(1, "Script", static_cast<std::uint32_t>(n1))),
      chunk("INST", instBody(5, "ModuleScript", static_cast<std::uint32_t>(n5))),
      chunk("PROP", propBody(5, "Bytecode", kBytecode, bc5)),
      chunk("PROP", propBody(1, "Name", kString, numbered("name", n1))),
      chunk("PROP", propBody(1, "Bytecode", kBytecode, bc1)),
  });
}

// Fails for bytecode starting with "fail"; earlier jobs take longer, so
// parallel workers finish out of order.
Result<std::string> fakeDecompile(ByteView bytecode, bool, std::string_view name, bool) {
  const std::string text = textOf(bytecode);
  // Takes the last character as a digit, so the bytecode must not be empty and must end in one, as
  // the names made by numbered do.
  const int index = text.back() - '0';
  // Index 0 sleeps for 18 ms and index 3 for 12, so of jobs started together the later one ends
  // first.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * (9 - index)));
  if (text.rfind("fail", 0) == 0) return Error::decompile("Cannot decompile " + text);
  return "-- source of " + text + " named " + std::string(name);
}

TEST(DecompileJobsConcurrency, OutcomesAndFailuresInClassThenInstanceOrder) {
  // The outcome must be the same when jobs run one after another, when two workers share them, and
  // when there are more processors than jobs.
  for (unsigned processors : {1u, 2u, 8u}) {
    SCOPED_TRACE(processors);
    auto r = reconstruction::reconstructBytesWithKind(twoClasses(3, 4), kDecompile, KindAny,
                                                      RebuildSeams{fixedDecompiler(fakeDecompile), processors});
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& s = r->statistics;
    EXPECT_EQ(s.fallbackCount, 7);
    EXPECT_EQ(s.decompiledCount, 3);
    EXPECT_EQ(s.removedBytecodeProperties, 2);
    ASSERT_EQ(s.decompileFailures.size(), 4u);
    // Pairs of class ID and instance index. Class 5 leads because its Bytecode chunk does, and
    // within a class the instances go up, whichever job ended first.
    const std::pair<std::uint32_t, std::int64_t> order[] = {{5, 0}, {5, 1}, {5, 2}, {1, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(s.decompileFailures[i].classID, order[i].first);
      EXPECT_EQ(s.decompileFailures[i].instanceIndex, order[i].second);
    }
    EXPECT_EQ(s.decompileFailures[3].reason, "Cannot decompile fail1-1");

    const auto out = chunksOf(r->file);
    ASSERT_EQ(out.size(), 6u);
    // The output has the five chunks and END in their old places, with the two Bytecode chunks at
    // 2 and 4. A script that failed keeps its bytecode as its value, and its neighbours still get
    // their sources.
    EXPECT_EQ(propOf(out[2], 3).values, (std::vector<std::string>{"fail5-0", "fail5-1", "fail5-2"}));
    EXPECT_EQ(propOf(out[4], 4).values,
              (std::vector<std::string>{"-- source of ok1-0 named name0", "fail1-1", "-- source of ok1-2 named name2",
                                        "-- source of ok1-3 named name3"}));
  }
}

TEST(DecompileJobs, FunctionGetsOptionsFlagAndValidScriptName) {
  // The first name has a run of two invalid bytes, which must reach the function as one U+FFFD.
  // The second is empty and is passed on as it is.
  const Buffer input = file({
      chunk("INST", instBody(0, "Script", 2)),
      chunk("PROP", propBody(0, "Name", kString, {"bad\xff\xfe name", ""})),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, {"a", "b"})),
  });
  const Buffer nameless = file({
      chunk("INST", instBody(0, "Script", 1)),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, {"a"})),
  });
  std::vector<std::string> names;
  std::vector<bool> flags;
  // Appends to plain vectors without a lock, which is sound because each rebuild using it is given
  // one processor and so runs its jobs in turn.
  const auto record = [&](ByteView, bool roblox, std::string_view name, bool) -> Result<std::string> {
    names.emplace_back(name);
    flags.push_back(roblox);
    return std::string("src");
  };
  for (bool roblox : {false, true}) {
    names.clear();
    flags.clear();
    Options o = kDecompile;
    o.robloxOpcodes = roblox;
    ASSERT_TRUE(reconstruction::reconstructBytesWithKind(input, o, KindAny, RebuildSeams{fixedDecompiler(record), 1}).ok());
    EXPECT_EQ(names, (std::vector<std::string>{"bad\ufffd name", ""}));
    EXPECT_EQ(flags, (std::vector<bool>{roblox, roblox}));
  }
  names.clear();
  ASSERT_TRUE(reconstruction::reconstructBytesWithKind(nameless, kDecompile, KindAny, RebuildSeams{fixedDecompiler(record), 1}).ok());
  EXPECT_EQ(names, (std::vector<std::string>{""}));
}

// Which threads run the jobs, and how many at once.
struct ThreadProbe {
  // Guards threads alone; the counters are atomic and need no lock.
  std::mutex lock;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  // Starts at the largest value so that the first job lowers it to its own stack size.
  std::atomic<std::size_t> smallestStack{SIZE_MAX};
  // A job holds on until this many jobs have run at once (or a generous
  // deadline passes), so overlap does not depend on how fast threads start.
  int overlap = 1;

  std::atomic<int> onWorker{0};
  std::atomic<int> offWorker{0};

  // The function holds a pointer to this probe, so the probe must outlive the rebuild that uses
  // it.
  reconstruction::DecompileFn fn() {
    return [this](ByteView, bool, std::string_view, bool worker) -> Result<std::string> {
      ++(worker ? onWorker : offWorker);
      const int now = ++running;
      int seen = peak.load();
      // Raises peak to now without losing a higher value from another thread. A failed exchange
      // reloads seen: if this job saw 1 and wants 2 while another has stored 3, seen becomes 3 and
      // the loop ends.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard g(lock);
        threads.insert(std::this_thread::get_id());
      }
      const std::size_t stack = currentThreadStackSize();
      std::size_t least = smallestStack.load();
      // The same loop turned round, keeping the smallest stack.
      while (stack < least && !smallestStack.compare_exchange_weak(least, stack)) {
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Waits on peak, which never falls, and not on running. Once enough jobs have overlapped a
      // single time, later ones pass straight through.
      while (peak.load() < overlap && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Keeps the job counted as running a little longer, so that more threads than allowed would
      // have a chance to show up in peak.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --running;
      return std::string("src");
    };
  }
};

TEST(DecompileJobsConcurrency, SerialOnOneLargeStackThreadOrOnBoundedWorkers) {
  struct Case {
    int jobs;
    unsigned processors;
    bool serial;
    int maxThreads;
  };
  // The number of workers is held down by both jobs and processors: 2 jobs on 16 processors use at
  // most 2 threads, 9 jobs on 3 at most 3.
  const Case cases[] = {
      {1, 16, true, 1},  // one job: serial even with many processors
      {5, 1, true, 1},   // one processor: serial
      {2, 16, false, 2},
      {9, 3, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.jobs << " jobs, " << c.processors << " processors");
    ThreadProbe probe;
    // The first job alone brings peak to 1, so serial cases do not wait. Asking them for 2 would
    // hold every job until its five-second deadline.
    probe.overlap = c.serial ? 1 : 2;
    const Buffer input = file({
        chunk("INST", instBody(0, "Script", static_cast<std::uint32_t>(c.jobs))),
        chunk("PROP", propBody(0, "Bytecode", kBytecode, numbered("b", c.jobs))),
    });
    auto r = reconstruction::reconstructBytesWithKind(input, kDecompile, KindAny,
                                                      RebuildSeams{fixedDecompiler(probe.fn()), c.processors});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->statistics.decompiledCount, c.jobs);
    // The test's own thread has a default stack: no job runs on it.
    EXPECT_EQ(probe.threads.count(std::this_thread::get_id()), 0u);
    // The smallest stack seen is enough to speak for every job.
    EXPECT_GE(probe.smallestStack.load(), kLargeStackSize);
    // The decompiler is told whether it runs on one of the rebuild's workers.
    EXPECT_EQ(probe.onWorker.load(), c.serial ? 0 : c.jobs);
    EXPECT_EQ(probe.offWorker.load(), c.serial ? c.jobs : 0);
    if (c.serial) {
      EXPECT_EQ(probe.threads.size(), 1u);
    } else {
      // An upper bound and not an exact count, because fast workers may take all the jobs before
      // the last one gets any.
      EXPECT_LE(static_cast<int>(probe.threads.size()), c.maxThreads);
      EXPECT_GE(probe.peak.load(), 2);
    }
    EXPECT_LE(probe.peak.load(), c.maxThreads);
  }
}

TEST(DecompileJobsConcurrency, WorkersStartWithTheLargestScriptsAndResultsKeepTheirPlaces) {
  // File order small to large: the two workers must draw the two largest first.
  const std::vector<std::string> bytecode{"s1", "s22", "s333", "s4444", "s55555", "s666666"};
  std::mutex lock;
  std::vector<std::string> started;
  // Both workers call this, so the list is locked. The lock is released before the sleep, or the
  // second worker could not record its start while the first one sleeps.
  const auto record = [&](ByteView b, bool, std::string_view, bool) -> Result<std::string> {
    {
      std::lock_guard g(lock);
      started.push_back(textOf(b));
    }
    // Long enough that both workers have drawn before either draws again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return "-- " + textOf(b);
  };
  const Buffer input = file({
      chunk("INST", instBody(0, "Script", static_cast<std::uint32_t>(bytecode.size()))),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, bytecode)),
  });
  auto r = reconstruction::reconstructBytesWithKind(input, kDecompile, KindAny, RebuildSeams{fixedDecompiler(record), 2});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(started.size(), bytecode.size());
  // Compared as sets, since either worker may be the first of a pair to take the lock.
  EXPECT_EQ((std::set<std::string>{started[0], started[1]}), (std::set<std::string>{"s666666", "s55555"}));
  EXPECT_EQ((std::set<std::string>{started[4], started[5]}), (std::set<std::string>{"s1", "s22"}));
  const auto out = chunksOf(r->file);
  ASSERT_EQ(out.size(), 3u);
  std::vector<std::string> sources;
  // The expected sources are in file order, the reverse of the order in which the jobs started, so
  // each result must have gone back to its own instance.
  for (const std::string& b : bytecode) sources.push_back("-- " + b);
  EXPECT_EQ(propOf(out[1], 6).values, sources);
}

#if defined(__linux__)
// With no processor count given, the pool sizes itself by the processors the
// caller may run on: a caller bound to one runs its jobs one after another.
TEST(DecompileJobsConcurrency, OneAllowedProcessorMeansSerialJobs) {
  cpu_set_t before;
  // Keeps the mask to restore it later. The first processor in it is then looked up, because
  // processor 0 may not be among those allowed.
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // A pid of 0 means the calling thread, and threads it creates from here on inherit the mask.
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  ThreadProbe probe;
  const Buffer input = file({
      chunk("INST", instBody(0, "Script", 4)),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, numbered("b", 4))),
  });
  // A processor count of 0 leaves the rebuild to find the number itself.
  auto r = reconstruction::reconstructBytesWithKind(input, kDecompile, KindAny, RebuildSeams{fixedDecompiler(probe.fn()), 0});
  // Comes before the result is checked. A failing ASSERT returns from the test, and the tests
  // after it would otherwise stay bound to one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->statistics.decompiledCount, 4);
  EXPECT_EQ(probe.offWorker.load(), 4);
  EXPECT_EQ(probe.onWorker.load(), 0);
  EXPECT_EQ(probe.peak.load(), 1);
}
#endif

TEST(DecompileJobsConcurrency, SerialJobsStayOnACallerWithALargeStack) {
  ThreadProbe probe;
  const Buffer input = file({
      chunk("INST", instBody(0, "Script", 3)),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, numbered("b", 3))),
  });
  std::thread::id caller;
  // The rebuild itself runs on a large-stack thread here. A serial run can then use the caller's
  // stack and needs no thread of its own, so the caller's ID must be the only one recorded.
  ASSERT_TRUE(runOnNewLargeStackThread([&] {
                caller = std::this_thread::get_id();
                auto r = reconstruction::reconstructBytesWithKind(input, kDecompile, KindAny,
                                                                  RebuildSeams{fixedDecompiler(probe.fn()), 1});
                // Inside the lambda a failing ASSERT leaves just the lambda; the checks after the
                // thread has ended still run.
                ASSERT_TRUE(r.ok());
              }).ok());
  EXPECT_EQ(probe.threads, std::set<std::thread::id>{caller});
}

// Decompiling recurses deeply; workers must have room for it.
int deepRecursion(int depth) {
  // volatile makes the compiler really write to the frame, so each level takes at least 4 KiB of
  // stack.
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  // Reading the frame after the call returns keeps it alive during the recursion, so the call
  // cannot be turned into a loop.
  return deepRecursion(depth - 1) + frame[0];
}

TEST(DecompileJobsConcurrency, WorkersHaveALargeStack) {
  const auto deep = [](ByteView, bool, std::string_view, bool) -> Result<std::string> {
    deepRecursion(4096);  // about 16 MiB of frames: more than a default thread stack
    return std::string("src");
  };
  const Buffer input = file({
      chunk("INST", instBody(0, "Script", 2)),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, {"a", "b"})),
  });
  // Two jobs and four processors, so the jobs go to workers. Too small a stack would crash the
  // whole test program rather than fail a check.
  auto r = reconstruction::reconstructBytesWithKind(input, kDecompile, KindAny, RebuildSeams{fixedDecompiler(deep), 4});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->statistics.decompiledCount, 2);
}

TEST(DecompileJobsConcurrency, FaultReachesTheCallerWhileDecompileErrorsDoNot) {
  const Buffer input = file({
      chunk("INST", instBody(0, "Script", 6)),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, numbered("b", 6))),
  });
  std::atomic<int> calls{0};
  const auto faulty = [&](ByteView bytecode, bool, std::string_view, bool) -> Result<std::string> {
    ++calls;
    if (textOf(bytecode) == "b3") throw InternalFault("bad state in b3");
    return Error::decompile("ordinary failure");
  };
  for (unsigned processors : {1u, 4u}) {
    SCOPED_TRACE(processors);
    calls = 0;
    try {
      (void)reconstruction::reconstructBytesWithKind(input, kDecompile, KindAny, RebuildSeams{fixedDecompiler(faulty), processors});
      ADD_FAILURE() << "the fault was swallowed";
    } catch (const InternalFault& fault) {
      EXPECT_STREQ(fault.what(), "bad state in b3");
    }
    // In turn, b0, b1 and b2 fail in the ordinary way and b3 throws, so b4 and b5 are never
    // called. With four processors other jobs may already be under way, so their number is not
    // checked.
    if (processors == 1) {
      EXPECT_EQ(calls.load(), 4);  // serial: propagates at once
    }
  }
}

}  // namespace
}  // namespace mordwyn::testing::rbx
