// How the programs tell a file that they cannot use, in one form:
// "FILE: reason (cause)", the cause being the system's when it has one. The
// program's name goes before it where the message is shown.
#pragma once

#include <string>
#include <string_view>

namespace coreview {

// A file's name as messages show it: whole up to the longest name that a
// folder may hold, so that a long path still says where; longer, shortened.
std::string ShownFileName(std::string_view iFile);
// "FILE: reason (cause)", or "FILE: reason" without a cause.
std::string FileMessage(std::string_view iFile, std::string_view iReason,
                        std::string_view iCause = {});
// "FILE: cannot be read (cause)" and "FILE: cannot be written (cause)", the
// cause that of the error number.
std::string CannotRead(std::string_view iFile, int iError);
std::string CannotWrite(std::string_view iFile, int iError);
std::string CannotWrite(std::string_view iFile, std::string_view iCause);

// What messages call standard output.
inline constexpr std::string_view kStandardOutputName = "standard output";

}  // namespace coreview
