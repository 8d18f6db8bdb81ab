#include "ChangePictures.h"

#include <QTimer>

#include <chrono>
#include <exception>

#include "Screenshots.h"
#include "ShownReview.h"
#include "Studio.h"

namespace studio {

ChangePictures::ChangePictures(ShownReview& iReview, Studio& iStudio, std::filesystem::path iFolder,
                               std::function<coreview::ParticipantState()> iState)
    : _studio(iStudio), _folder(std::move(iFolder)), _state(std::move(iState)) {
  connect(&iReview, &ShownReview::Changed, this, &ChangePictures::Changed);
}

void ChangePictures::Changed() {
  if (_pending || _failed) return;
  coreview::ParticipantState now = _state();
  // What is counted of the messages changes with every one: no picture of its own.
  now.sent = now.received = 0;
  if (_pictured == now) return;
  _pictured = std::move(now);
  _pending = true;
  // Drawn once the windows have laid out what they show now.
  QTimer::singleShot(0, this, &ChangePictures::Take);
}

void ChangePictures::Take() {
  // A picture shows the 3D views drawn, once they are made.
  if (!_studio.ViewsReady()) {
    QTimer::singleShot(std::chrono::milliseconds(20), this, &ChangePictures::Take);
    return;
  }
  _pending = false;
  if (const vel::Status saved = SaveScreenshots(_folder, ++_taken, _studio.Windows()); !saved) {
    _failed = true;
    emit Failed(saved.Why());
  }
}

}  // namespace studio
