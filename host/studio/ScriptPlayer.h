// Plays a script through the studio: one command for each turn of the event
// loop, carried out as the windows' gestures are, the windows shown after
// each and, when asked, a picture of every window after each step that acts.
#pragma once

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>

#include "Script.h"

namespace studio {

class ShownReview;
class Studio;

class ScriptPlayer final : public QObject {
  Q_OBJECT

 public:
  // No pictures when iScreenshots is empty.
  ScriptPlayer(ShownReview& iReview, Studio& iStudio, coreview::Script iScript,
               std::filesystem::path iScreenshots);

  // Plays from the next turn of the event loop on.
  void Start();

 signals:
  // After the last command, or at the first that could not run: its message
  // ("FILE:LINE: reason"), which the windows show too.
  void Finished(const std::optional<std::string>& iError);

 private:
  void Next();
  void Ran(const coreview::Command& iCommand, const std::optional<std::string>& iError);

  ShownReview& _review;
  Studio& _studio;
  coreview::Script _script;
  std::filesystem::path _screenshots;
  std::size_t _next = 0;
  int _steps = 0;
};

}  // namespace studio
