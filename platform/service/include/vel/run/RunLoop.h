// The UI run loop of a process: the participants' own actions and the messages
// their transports post run here, one at a time, in posting order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vel {

class RunLoop {
 public:
  using Task = std::function<void()>;

  // May be called from any thread.
  void Post(Task iTask);
  // Runs tasks, those posted meanwhile included, until none is left; answers
  // how many ran.
  std::size_t RunUntilIdle();
  // Waits up to iWait for a task and runs it; answers whether one ran.
  bool RunOne(std::chrono::milliseconds iWait);
  std::size_t Pending() const;

 private:
  bool TakeOne(Task& oTask);

  mutable std::mutex _mutex;
  std::condition_variable _posted;
  std::deque<Task> _tasks;
};

}  // namespace vel
