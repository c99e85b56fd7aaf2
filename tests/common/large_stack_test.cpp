// Running work on threads with a large stack: where it runs, what comes back,
// and what happens when no such thread can be made.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/large_stack.h"
#include "decompiler/flow/small_stack.h"

namespace mordwyn {
namespace {

// About 16 MiB of frames: more than a default thread stack holds.
int deepRecursion(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  return deepRecursion(depth - 1) + frame[0];
}

struct Where {
  std::thread::id thread;
  std::size_t stack = 0;
};

Result<Where> probe() {
  deepRecursion(4096);
  return Where{std::this_thread::get_id(), currentThreadStackSize()};
}

TEST(LargeStack, WorkFromASmallStackRunsOnALargeOne) {
  testing::runOnSmallStack(
      [] {
        EXPECT_FALSE(onLargeStack());
        const std::thread::id caller = std::this_thread::get_id();
        Result<Where> where = runOnLargeStack<Where>(probe);
        ASSERT_TRUE(where.ok()) << where.error().message;
        EXPECT_NE(where->thread, caller);
        EXPECT_GE(where->stack, kLargeStackSize);
      },
      256 * 1024);
}

TEST(LargeStack, WorkAlreadyOnALargeStackRunsInPlace) {
  ASSERT_TRUE(runOnNewLargeStackThread([] {
                EXPECT_TRUE(onLargeStack());
                const std::thread::id caller = std::this_thread::get_id();
                Result<Where> where = runOnLargeStack<Where>(probe);
                ASSERT_TRUE(where.ok());
                EXPECT_EQ(where->thread, caller);
                bool ran = false;
                ASSERT_TRUE(runOnLargeStack([&] { ran = std::this_thread::get_id() == caller; }).ok());
                EXPECT_TRUE(ran);
              }).ok());
}

TEST(LargeStack, ResultsErrorsAndFaultsComeBack) {
  Result<int> value = runOnLargeStack<int>([]() -> Result<int> { return 42; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);
  Result<int> error = runOnLargeStack<int>([]() -> Result<int> { return Error::decompile("no"); });
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().message, "no");
  EXPECT_THROW((void)runOnLargeStack<int>([]() -> Result<int> { throw std::out_of_range("index"); }),
               std::out_of_range);
  EXPECT_THROW((void)runOnLargeStack([] { throw InternalFault("state"); }), InternalFault);
}

TEST(LargeStack, NoThreadWithoutItsStackSize) {
  // One byte is below every system's minimum: no thread at all rather than
  // one on a default stack.
  bool ran = false;
  EXPECT_EQ(runThreadsWithStack(3, [&] { ran = true; }, 1), 0u);
  Status started = runOnNewLargeStackThread([&] { ran = true; }, 1);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, "Cannot start a thread with a 0 MiB stack");
  EXPECT_FALSE(ran);
  EXPECT_EQ(threadStartError().message, "Cannot start a thread with a 64 MiB stack");
}

}  // namespace
}  // namespace mordwyn
