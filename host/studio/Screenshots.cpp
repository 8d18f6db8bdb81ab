#include "Screenshots.h"

#include <QPixmap>

#include <cctype>
#include <cstdio>
#include <string>

#include "FileMessages.h"
#include "ParticipantWindow.h"
#include "vel/frame/Participant.h"

namespace studio {

std::string PictureName(int iStep, const std::string& iParticipant) {
  char step[16];
  std::snprintf(step, sizeof step, "%03d", iStep);
  // An observer not yet admitted has no name.
  std::string name = iParticipant.empty() ? "joining" : iParticipant;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return std::string(step) + "-" + name + ".png";
}

vel::Status SaveScreenshots(const std::filesystem::path& iFolder, int iStep,
                            const std::vector<ParticipantWindow*>& iWindows) {
  for (ParticipantWindow* window : iWindows) {
    const std::filesystem::path file = iFolder / PictureName(iStep, window->Participant().Name());
    if (!window->grab().save(QString::fromStdString(file.string()), "PNG"))
      return vel::Status::Failed(coreview::FileMessage(file.string(), "cannot be written"));
  }
  return vel::Status();
}

}  // namespace studio
