// The run loop: tasks run in posting order, a poll takes what is there
// without waiting, a run to a deadline stops there, a wait ends as soon as another thread posts or
// a timer is due, timers run once or every interval until cancelled, a foreign loop is woken for
// each, and a task that runs the loop again is stopped (debug).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vel/service/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RunLoopTest, APollRunsWhatIsPostedInOrderAndNothingElse) {
  vel::RunLoop loop;
  std::vector<int> ran;
  EXPECT_FALSE(loop.RunOne(0ms));
  for (int i = 1; i <= 3; ++i) loop.Post([&ran, i] { ran.push_back(i); });
  EXPECT_TRUE(loop.RunOne(0ms));
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_EQ(loop.Pending(), 2U);
  EXPECT_EQ(loop.RunUntilIdle(), 2U);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(loop.RunOne(0ms));
}

TEST(RunLoopTest, ARunToADeadlineStopsThereHavingRunOneAtLeast) {
  vel::RunLoop loop;
  int ran = 0;
  for (int i = 0; i < 3; ++i) loop.Post([&ran] { ++ran; });
  EXPECT_EQ(loop.RunUntilIdleOr(Clock::now()), 1U);
  EXPECT_TRUE(loop.Ready());
  EXPECT_EQ(loop.RunUntilIdleOr(Clock::now() + 1h), 2U);
  EXPECT_EQ(ran, 3);
  EXPECT_FALSE(loop.Ready());
  // A timer is ready once due.
  loop.After(1h, [] {});
  EXPECT_FALSE(loop.Ready());
  loop.After(0ms, [&ran] { ++ran; });
  EXPECT_TRUE(loop.Ready());
  EXPECT_EQ(loop.RunUntilIdleOr(Clock::now() + 1h), 1U);
  EXPECT_EQ(ran, 4);
}

TEST(RunLoopTest, AWaitEndsWithATaskPostedMeanwhileOrAtItsLimit) {
  vel::RunLoop loop;
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(20ms);
    loop.Post([&] { ran = true; });
  });
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(loop.RunOne(10s));
  EXPECT_LT(Clock::now() - start, 5s);
  poster.join();
  EXPECT_TRUE(ran);

  const Clock::time_point idle = Clock::now();
  EXPECT_FALSE(loop.RunOne(30ms));
  EXPECT_GE(Clock::now() - idle, 30ms);
}

TEST(RunLoopTest, ATimerRunsOnceWhenDueAndAWaitEndsThen) {
  vel::RunLoop loop;
  int ran = 0;
  const Clock::time_point start = Clock::now();
  loop.After(40ms, [&] { ++ran; });
  ASSERT_TRUE(loop.NextTimerDue());
  EXPECT_GE(*loop.NextTimerDue(), start + 40ms);
  EXPECT_EQ(loop.Pending(), 0U);
  EXPECT_EQ(loop.RunUntilIdle(), 0U);  // not due yet
  EXPECT_TRUE(loop.RunOne(10s));
  EXPECT_GE(Clock::now() - start, 40ms);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(loop.NextTimerDue());
  EXPECT_FALSE(loop.RunOne(60ms));
  EXPECT_EQ(ran, 1);
}

TEST(RunLoopTest, ARepeatingTimerRunsUntilCancelledEvenFromItsOwnTask) {
  vel::RunLoop loop;
  int ran = 0;
  vel::RunLoop::TimerId timer = 0;
  timer = loop.Every(5ms, [&] {
    if (++ran == 3) loop.Cancel(timer);
  });
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (ran < 3 && Clock::now() < deadline) loop.RunOne(100ms);
  EXPECT_EQ(ran, 3);
  EXPECT_FALSE(loop.NextTimerDue());
  EXPECT_FALSE(loop.RunOne(30ms));
  EXPECT_EQ(ran, 3);
}

TEST(RunLoopTest, TasksGoBeforeTimersAndACancelledTimerNeverRuns) {
  vel::RunLoop loop;
  std::vector<int> ran;
  const vel::RunLoop::TimerId cancelled = loop.After(0ms, [&] { ran.push_back(0); });
  loop.After(0ms, [&] { ran.push_back(2); });
  loop.Post([&] { ran.push_back(1); });
  loop.Cancel(cancelled);
  std::this_thread::sleep_for(2ms);
  EXPECT_EQ(loop.RunUntilIdle(), 2U);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(RunLoopTest, AForeignLoopIsWokenForEveryTaskAndTimerFromAnyThread) {
  vel::RunLoop loop;
  std::atomic<int> wakeUps{0};
  loop.SetWakeUp([&] { ++wakeUps; });
  std::thread poster([&] {
    for (int i = 0; i < 10; ++i) loop.Post([] {});
  });
  poster.join();
  EXPECT_EQ(wakeUps, 10);
  loop.After(std::chrono::hours(1), [] {});
  EXPECT_EQ(wakeUps, 11);
  // Woken, the foreign loop runs what is ready; the timer waits for its time.
  EXPECT_EQ(loop.RunUntilIdle(), 10U);
  ASSERT_TRUE(loop.NextTimerDue());
  EXPECT_GT(*loop.NextTimerDue(), Clock::now() + std::chrono::minutes(30));
}

// A foreign loop that comes (or goes) while transport threads post: the hook
// it replaces is never under way once the replacement returns, so the old
// one may go right after.
TEST(RunLoopTest, AWakeUpReplacedWhileAnotherThreadPostsIsNoLongerCalled) {
  vel::RunLoop loop;
  std::atomic<bool> inFirst{false};
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  loop.SetWakeUp([&] {
    inFirst = true;
    ++first;
    std::this_thread::sleep_for(1ms);
    inFirst = false;
  });
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) loop.Post([] {});
  });
  while (first < 3) std::this_thread::yield();
  loop.SetWakeUp([&] { ++second; });
  EXPECT_FALSE(inFirst) << "the replaced hook is still being called";
  const int firstCalls = first;
  while (second < 3) std::this_thread::yield();
  stop = true;
  poster.join();
  EXPECT_EQ(first, firstCalls);
  loop.SetWakeUp(nullptr);
  loop.Post([] {});
  EXPECT_GT(loop.RunUntilIdle(), 6U);
}

TEST(RunLoopDeathTest, ATaskThatRunsItsLoopAgainIsStoppedInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vel::RunLoop loop;
  bool nested = false;
  loop.Post([&] {
    loop.Post([&] { nested = true; });
    loop.RunUntilIdle();
  });
  EXPECT_DEBUG_DEATH(loop.RunUntilIdle(), "run from one of its own tasks");
}

}  // namespace
