// The platform's run loop driven by Qt's: while another thread posts tasks
// faster than they run, as a flood of messages does, the window still
// paints and Qt's timers still fire between the loop's batches, and the
// tasks still run.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include "RunLoopBridge.h"

namespace studio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CountedPaints final : public QWidget {
 public:
  int painted = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++painted; }
};

TEST(RunLoopBridgeTest, QtPaintsAndRunsItsTimersWhileTasksKeepComing) {
  vel::RunLoop loop;
  RunLoopBridge bridge(loop);
  CountedPaints window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.painted > 0; }));

  // Keeps a thousand tasks of 20 µs waiting, for at most 5 s.
  std::atomic<long> ran = 0;
  std::atomic<bool> enough = false;
  std::atomic<bool> gaveUp = false;
  std::thread poster([&] {
    const auto limit = Clock::now() + 5s;
    while (!enough) {
      if (Clock::now() > limit) {
        gaveUp = true;
        return;
      }
      if (loop.Pending() > 1000) {
        std::this_thread::yield();
        continue;
      }
      loop.Post([&ran] {
        const auto end = Clock::now() + 20us;
        while (Clock::now() < end) {
        }
        ++ran;
      });
    }
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran > 1000; }));
  bool fired = false;
  QTimer::singleShot(10ms, [&] { fired = true; });
  const int painted = window.painted;
  window.update();
  const bool shown = QTest::qWaitFor([&] { return fired && window.painted > painted; }, 10000);
  const bool meanwhile = !gaveUp;
  const long ranMeanwhile = ran;
  enough = true;
  poster.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(meanwhile) << "Qt's events waited until the tasks stopped coming";
  EXPECT_GT(ranMeanwhile, 1000);
}

}  // namespace
}  // namespace studio
