// Pictures of a participant's windows each time what its frame holds has
// changed, for a window that follows another process's steps (an
// observer's): DIR/NNN-NAME.png, NNN counting the pictures.
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "State.h"

namespace studio {

class ShownReview;
class Studio;

class ChangePictures final : public QObject {
  Q_OBJECT

 public:
  // iState tells what the frame holds now.
  ChangePictures(ShownReview& iReview, Studio& iStudio, std::filesystem::path iFolder,
                 std::function<coreview::ParticipantState()> iState);

 signals:
  // A picture could not be written: why; no more are taken.
  void Failed(const std::string& iWhy);

 private:
  void Changed();
  void Take();

  Studio& _studio;
  std::filesystem::path _folder;
  std::function<coreview::ParticipantState()> _state;
  std::optional<coreview::ParticipantState> _pictured;
  int _taken = 0;
  bool _pending = false;
  bool _failed = false;
};

}  // namespace studio
