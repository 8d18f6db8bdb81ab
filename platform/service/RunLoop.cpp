#include "vel/run/RunLoop.h"

namespace vel {

void RunLoop::Post(Task iTask) {
  {
    std::lock_guard lock(_mutex);
    _tasks.push_back(std::move(iTask));
  }
  _posted.notify_one();
}

bool RunLoop::TakeOne(Task& oTask) {
  std::lock_guard lock(_mutex);
  if (_tasks.empty()) return false;
  oTask = std::move(_tasks.front());
  _tasks.pop_front();
  return true;
}

std::size_t RunLoop::RunUntilIdle() {
  std::size_t ran = 0;
  for (Task task; TakeOne(task); ++ran) task();
  return ran;
}

bool RunLoop::RunOne(std::chrono::milliseconds iWait) {
  Task task;
  {
    std::unique_lock lock(_mutex);
    // A poll only looks: a wait, even for no time, costs the poller and every
    // poster a system call.
    if (iWait > iWait.zero()) _posted.wait_for(lock, iWait, [this] { return !_tasks.empty(); });
    if (_tasks.empty()) return false;
    task = std::move(_tasks.front());
    _tasks.pop_front();
  }
  task();
  return true;
}

std::size_t RunLoop::Pending() const {
  std::lock_guard lock(_mutex);
  return _tasks.size();
}

}  // namespace vel
