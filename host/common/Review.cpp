#include "Review.h"

namespace coreview {

vel::Status Await(vel::RunLoop& ioLoop, const std::function<void(Done)>& iStart) {
  std::optional<vel::Status> result;
  iStart([&result](vel::Status iResult) { result = std::move(iResult); });
  while (!result) ioLoop.RunOne(std::chrono::milliseconds(50));
  return std::move(*result);
}

}  // namespace coreview
