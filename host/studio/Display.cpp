#include "Display.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>

#include "vel/run/Settings.h"

namespace studio {
namespace {

QtMessageHandler qtHandler = nullptr;

void Quiet(QtMsgType iType, const QMessageLogContext& iContext, const QString& iMessage) {
  if (iType == QtWarningMsg && (iMessage.startsWith("This plugin does not support") ||
                                iMessage.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  qtHandler(iType, iContext, iMessage);
}

bool Set(const char* iName) {
  const char* value = std::getenv(iName);
  return value && *value;
}

}  // namespace

bool ChooseScreen(bool iScripted, std::string& oWhy) {
  // A platform named by the user is the user's choice.
  if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
  if (iScripted) {
    const std::string screen = (vel::ResourceDirectory() / "studio" / "offscreen.json").string();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 1);
    return true;
  }
  oWhy =
      "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the embedded mode needs one.\n"
      "Without a display, play a script through the windows and look at their pictures:\n"
      "  coreview-studio run SCRIPT --screenshots DIR\n"
      "or start a virtual display: xvfb-run -a coreview-studio";
  return false;
}

void QuietScreenNotes() {
  qtHandler = qInstallMessageHandler(Quiet);
}

}  // namespace studio
