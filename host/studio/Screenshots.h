// Pictures of the participants' windows, one PNG each, as they are drawn.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace studio {

class ParticipantWindow;

// "NNN-PARTICIPANT.png", NNN the step. A participant's name may come from
// elsewhere: anything but letters, digits, '-' and '_' becomes '_', so that
// the name stays one file in the folder; an observer not yet admitted is
// "joining".
std::string PictureName(int iStep, const std::string& iParticipant);

// DIR/PictureName(...) for each window. Throws
// std::runtime_error naming the file that cannot be written.
void SaveScreenshots(const std::filesystem::path& iFolder, int iStep,
                     const std::vector<ParticipantWindow*>& iWindows);

}  // namespace studio
