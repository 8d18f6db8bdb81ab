#include "Review.h"

namespace coreview {

vel::Status CurrentFailure() {
  try {
    throw;
  } catch (const BadInput& error) {
    return vel::Status::BadInput(error.what());
  } catch (const LineError& error) {
    return vel::Status::BadInput(error.what());
  } catch (const std::exception& error) {
    return vel::Status::Failed(error.what());
  }
}

vel::Status Await(vel::RunLoop& ioLoop, const std::function<void(Done)>& iStart) {
  std::optional<vel::Status> result;
  iStart([&result](vel::Status iResult) { result = std::move(iResult); });
  while (!result) ioLoop.RunOne(std::chrono::milliseconds(50));
  return std::move(*result);
}

}  // namespace coreview
