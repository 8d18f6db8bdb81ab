// Pictures of the participants' windows, one PNG each, as they are drawn.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vel/frame/Status.h"

namespace studio {

class ParticipantWindow;

// "NNN-PARTICIPANT.png", NNN the step. A participant's name may come from
// elsewhere: anything but letters, digits, '-' and '_' becomes '_', so that
// the name stays one file in the folder; an observer not yet admitted is
// "joining".
std::string PictureName(int iStep, const std::string& iParticipant);

// DIR/PictureName(...) for each window, or a failure naming the file that
// cannot be written.
vel::Status SaveScreenshots(const std::filesystem::path& iFolder, int iStep,
                            const std::vector<ParticipantWindow*>& iWindows);

}  // namespace studio
