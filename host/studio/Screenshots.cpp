#include "Screenshots.h"

#include <QPixmap>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "ParticipantWindow.h"
#include "vel/run/Participant.h"

namespace studio {

void SaveScreenshots(const std::filesystem::path& iFolder, int iStep,
                     const std::vector<ParticipantWindow*>& iWindows) {
  char step[16];
  std::snprintf(step, sizeof step, "%03d", iStep);
  for (ParticipantWindow* window : iWindows) {
    const std::filesystem::path file =
        iFolder / (std::string(step) + "-" + window->Participant().Name() + ".png");
    if (!window->grab().save(QString::fromStdString(file.string()), "PNG"))
      throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace studio
