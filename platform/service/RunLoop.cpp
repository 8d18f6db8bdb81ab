#include "vel/service/RunLoop.h"

#include <algorithm>
#include <cassert>

namespace vel {

void RunLoop::Post(Task iTask) {
  {
    std::lock_guard lock(_mutex);
    _tasks.push_back(std::move(iTask));
  }
  _changed.notify_one();
  WakeUp();
}

RunLoop::TimerId RunLoop::After(std::chrono::milliseconds iDelay, Task iTask) {
  return AddTimer(iDelay, std::chrono::milliseconds::zero(), std::move(iTask));
}

RunLoop::TimerId RunLoop::Every(std::chrono::milliseconds iInterval, Task iTask) {
  return AddTimer(iInterval, std::max(iInterval, std::chrono::milliseconds(1)), std::move(iTask));
}

RunLoop::TimerId RunLoop::AddTimer(std::chrono::milliseconds iDelay,
                                   std::chrono::milliseconds iInterval, Task iTask) {
  TimerId id = 0;
  {
    std::lock_guard lock(_mutex);
    id = ++_lastTimer;
    _timers.push_back({id, Clock::now() + iDelay, iInterval, std::move(iTask)});
  }
  _changed.notify_one();
  WakeUp();
  return id;
}

void RunLoop::Cancel(TimerId iTimer) {
  std::lock_guard lock(_mutex);
  std::erase_if(_timers, [iTimer](const Timer& iTimerSet) { return iTimerSet.id == iTimer; });
}

std::optional<RunLoop::Clock::time_point> RunLoop::NextTimerDue() const {
  std::lock_guard lock(_mutex);
  return NextDueLocked();
}

std::optional<RunLoop::Clock::time_point> RunLoop::NextDueLocked() const {
  std::optional<Clock::time_point> next;
  for (const Timer& timer : _timers)
    if (!next || timer.due < *next) next = timer.due;
  return next;
}

bool RunLoop::TakeReady(Clock::time_point iNow, Task& oTask) {
  if (!_tasks.empty()) {
    oTask = std::move(_tasks.front());
    _tasks.pop_front();
    return true;
  }
  auto due = std::min_element(_timers.begin(), _timers.end(),
                              [](const Timer& iA, const Timer& iB) { return iA.due < iB.due; });
  if (due == _timers.end() || due->due > iNow) return false;
  if (due->interval == std::chrono::milliseconds::zero()) {
    oTask = std::move(due->task);
    _timers.erase(due);
  } else {
    // The next round counts from now: a loop that was busy does not make up
    // for the rounds it missed.
    oTask = due->task;
    due->due = iNow + due->interval;
  }
  return true;
}

void RunLoop::Run(Task& ioTask) {
  struct Running {
    int& depth;
    explicit Running(int& ioDepth) : depth(++ioDepth) {}
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() { --depth; }
  } running(_running);
  ioTask();
}

std::size_t RunLoop::RunUntilIdle() {
  return RunUntilIdleOr(Clock::time_point::max());
}

std::size_t RunLoop::RunUntilIdleOr(Clock::time_point iDeadline) {
  assert(_running == 0 && "the run loop is run from one of its own tasks");
  std::size_t ran = 0;
  for (Task task;; ++ran) {
    const Clock::time_point now = Clock::now();
    if (ran > 0 && now >= iDeadline) break;
    {
      std::lock_guard lock(_mutex);
      if (!TakeReady(now, task)) break;
    }
    Run(task);
  }
  return ran;
}

bool RunLoop::Ready() const {
  std::lock_guard lock(_mutex);
  if (!_tasks.empty()) return true;
  const std::optional<Clock::time_point> due = NextDueLocked();
  return due && *due <= Clock::now();
}

bool RunLoop::RunOne(std::chrono::milliseconds iWait) {
  assert(_running == 0 && "the run loop is run from one of its own tasks");
  Task task;
  {
    std::unique_lock lock(_mutex);
    const Clock::time_point deadline = Clock::now() + iWait;
    // A poll only looks: a wait, even for no time, costs the poller and every
    // poster a system call.
    while (!TakeReady(Clock::now(), task)) {
      if (iWait <= iWait.zero() || Clock::now() >= deadline) return false;
      const std::optional<Clock::time_point> due = NextDueLocked();
      _changed.wait_until(lock, due ? std::min(*due, deadline) : deadline);
    }
  }
  Run(task);
  return true;
}

std::size_t RunLoop::Pending() const {
  std::lock_guard lock(_mutex);
  return _tasks.size();
}

void RunLoop::SetWakeUp(std::function<void()> iWakeUp) {
  std::lock_guard lock(_wakeUpMutex);
  _wakeUp = std::move(iWakeUp);
}

void RunLoop::WakeUp() const {
  std::lock_guard lock(_wakeUpMutex);
  if (_wakeUp) _wakeUp();
}

}  // namespace vel
