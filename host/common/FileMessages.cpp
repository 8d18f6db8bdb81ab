#include "FileMessages.h"

#include <cstring>

#include "vel/frame/ShortText.h"

namespace coreview {

std::string ShownFileName(std::string_view iFile) {
  constexpr std::size_t kLongestName = 255;
  return iFile.size() <= kLongestName ? std::string(iFile) : vel::ShortText(iFile);
}

std::string FileMessage(std::string_view iFile, std::string_view iReason, std::string_view iCause) {
  std::string message = ShownFileName(iFile);
  message.append(": ").append(iReason);
  if (!iCause.empty()) message.append(" (").append(iCause).append(")");
  return message;
}

std::string CannotRead(std::string_view iFile, int iError) {
  return FileMessage(iFile, "cannot be read", std::strerror(iError));
}

std::string CannotWrite(std::string_view iFile, int iError) {
  return CannotWrite(iFile, std::strerror(iError));
}

std::string CannotWrite(std::string_view iFile, std::string_view iCause) {
  return FileMessage(iFile, "cannot be written", iCause);
}

}  // namespace coreview
