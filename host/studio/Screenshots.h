// Pictures of the participants' windows, one PNG each, as they are drawn.
#pragma once

#include <filesystem>
#include <vector>

namespace studio {

class ParticipantWindow;

// DIR/NNN-PARTICIPANT.png for each window, NNN the step. Throws
// std::runtime_error naming the file that cannot be written.
void SaveScreenshots(const std::filesystem::path& iFolder, int iStep,
                     const std::vector<ParticipantWindow*>& iWindows);

}  // namespace studio
