#include "ScriptPlayer.h"

#include <QTimer>

#include <chrono>

#include "Screenshots.h"
#include "ShownReview.h"
#include "Studio.h"

namespace studio {
namespace {

// How often a picture waits for the 3D views to be made.
constexpr std::chrono::milliseconds kViewsAwaited(20);

// Commands that change nothing a window shows take no picture.
bool Acts(coreview::Verb iVerb) {
  return iVerb != coreview::Verb::Heading && iVerb != coreview::Verb::Expect &&
         iVerb != coreview::Verb::Print && iVerb != coreview::Verb::Who;
}

}  // namespace

ScriptPlayer::ScriptPlayer(ShownReview& iReview, Studio& iStudio, coreview::Script iScript,
                           std::filesystem::path iScreenshots)
    : _review(iReview),
      _studio(iStudio),
      _script(std::move(iScript)),
      _screenshots(std::move(iScreenshots)) {}

void ScriptPlayer::Start() {
  QTimer::singleShot(0, this, &ScriptPlayer::Next);
}

void ScriptPlayer::Next() {
  if (_next == _script.commands.size()) {
    emit Finished(std::nullopt);
    return;
  }
  const coreview::Command& command = _script.commands[_next++];
  _review.Submit(_script.file, command, [this, command](const vel::Status& iDone) {
    const std::optional<std::string> error =
        iDone ? std::nullopt : std::optional<std::string>(iDone.Why());
    if (error) _studio.ShowError(QString::fromStdString(*error));
    // Drawn once the windows have laid out what they show now.
    QTimer::singleShot(0, this, [this, command, error] { Ran(command, error); });
  });
}

void ScriptPlayer::Ran(const coreview::Command& iCommand,
                       const std::optional<std::string>& iError) {
  if (!_screenshots.empty() && Acts(iCommand.verb)) {
    // A picture shows the 3D views drawn, once they are made.
    if (!_studio.ViewsReady()) {
      QTimer::singleShot(kViewsAwaited, this, [this, iCommand, iError] { Ran(iCommand, iError); });
      return;
    }
    if (const vel::Status saved = SaveScreenshots(_screenshots, ++_steps, _studio.Windows());
        !saved) {
      emit Finished(saved.Why());
      return;
    }
  }
  if (iError) {
    emit Finished(iError);
    return;
  }
  Next();
}

}  // namespace studio
