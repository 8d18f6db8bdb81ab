#include "Review.h"

#include "vel/frame/ShortText.h"

namespace coreview {

std::string UnknownParticipant(std::string_view iName,
                               const std::vector<std::string>& iParticipants) {
  std::string why = "unknown participant " + vel::Quoted(iName);
  if (iParticipants.size() == 1) return why + " (the only participant is " + iParticipants[0] + ")";
  // The leader and observers numbered from 1 on, as most reviews have them.
  bool numbered = iParticipants.size() > 3;
  for (std::size_t i = 1; numbered && i < iParticipants.size(); ++i)
    numbered = iParticipants[i] == "observer" + std::to_string(i);
  if (numbered)
    return why + " (the participants are " + iParticipants[0] + " and observer1 to " +
           iParticipants.back() + ")";
  why += " (the participants are ";
  for (std::size_t i = 0; i < iParticipants.size(); ++i)
    why.append(i == 0                          ? ""
               : i + 1 == iParticipants.size() ? " and "
                                               : ", ")
        .append(iParticipants[i]);
  return why + ")";
}

vel::Status Await(vel::RunLoop& ioLoop, const std::function<void(Done)>& iStart) {
  std::optional<vel::Status> result;
  iStart([&result](vel::Status iResult) { result = std::move(iResult); });
  while (!result) ioLoop.RunOne(std::chrono::milliseconds(50));
  return std::move(*result);
}

}  // namespace coreview
