// The UI run loop of a process: the participants' own actions, the messages
// their transports post and the services' timers run here, one at a time,
// tasks in posting order.
//
// The loop is driven from the top only: by the program's own main loop
// (RunOne, RunUntilIdle), or by a foreign event loop that it wakes up (a GUI's).
// Nothing that runs on the loop may run it again; debug builds stop there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vel {

class RunLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  using TimerId = std::uint64_t;

  // May be called from any thread.
  void Post(Task iTask);
  // Runs tasks, those posted meanwhile included, and the timers that are due,
  // until none is left; answers how many ran.
  std::size_t RunUntilIdle();
  // The same until none is left or iDeadline has passed, whichever comes
  // first (one at least, when one is ready): a foreign loop that must go on
  // with its own work while tasks keep coming.
  std::size_t RunUntilIdleOr(Clock::time_point iDeadline);
  // Whether a task is posted or a timer due.
  bool Ready() const;
  // Waits up to iWait for a task or a timer to be due and runs it; answers
  // whether one ran.
  bool RunOne(std::chrono::milliseconds iWait);
  // Tasks posted and not run yet; timers are not counted.
  std::size_t Pending() const;

  // Timers, run on the loop like tasks: once after iDelay, or every iInterval
  // until cancelled. May be set and cancelled from any thread; a timer
  // cancelled does not run again, even from its own task.
  TimerId After(std::chrono::milliseconds iDelay, Task iTask);
  TimerId Every(std::chrono::milliseconds iInterval, Task iTask);
  void Cancel(TimerId iTimer);
  // When the next timer is due, if one is set.
  std::optional<Clock::time_point> NextTimerDue() const;

  // For a foreign event loop that drives this one: iWakeUp is called, on the
  // thread that posts or sets a timer, after each Post, After and Every, so
  // that it can run what is ready (RunUntilIdle) and arm its own timer for
  // NextTimerDue. It must not call the loop itself. It may be set and unset
  // at any time, while other threads post: once SetWakeUp has returned, the
  // hook it replaced is not being called and never will be again.
  void SetWakeUp(std::function<void()> iWakeUp);

 private:
  struct Timer {
    TimerId id;
    Clock::time_point due;
    std::chrono::milliseconds interval;  // zero: once
    Task task;
  };

  TimerId AddTimer(std::chrono::milliseconds iDelay, std::chrono::milliseconds iInterval,
                   Task iTask);
  // The next task, else the first timer due at iNow; false when neither is.
  bool TakeReady(Clock::time_point iNow, Task& oTask);
  std::optional<Clock::time_point> NextDueLocked() const;
  void Run(Task& ioTask);
  void WakeUp() const;

  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::deque<Task> _tasks;
  std::vector<Timer> _timers;
  TimerId _lastTimer = 0;
  // Held while the hook runs, so that replacing it waits for a call under way.
  mutable std::mutex _wakeUpMutex;
  std::function<void()> _wakeUp;
  int _running = 0;  // tasks of this loop under way on its thread
};

}  // namespace vel
