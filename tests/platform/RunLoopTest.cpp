// The run loop: tasks run in posting order, a poll takes what is there
// without waiting, and a wait ends as soon as another thread posts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vel/run/RunLoop.h"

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

}  // namespace
