#include "Display.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>

#include "vel/frame/Settings.h"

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

vel::Status ChooseScreen(bool iScripted, const std::string& iMode) {
  // A platform named by the user is the user's choice.
  if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return vel::Status();
  if (iScripted) {
    const std::string screen = (vel::ResourceDirectory() / "studio" / "offscreen.json").string();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 1);
    return vel::Status();
  }
  std::string why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): ";
  if (iMode.empty()) {
    why +=
        "the embedded mode needs one.\n"
        "Without a display, play a script through the windows and look at their pictures:\n"
        "  coreview-studio run SCRIPT --screenshots DIR\n"
        "or start a virtual display: xvfb-run -a coreview-studio";
  } else {
    why += "coreview-studio " + iMode +
           " needs one, unless it plays a script (lead --script) or\n" +
           "draws pictures (--screenshots DIR); or start a virtual display:\n" +
           "  xvfb-run -a coreview-studio " + iMode + " ...";
  }
  return vel::Status::Failed(std::move(why));
}

void QuietScreenNotes() {
  // Once: installed again, it would pass every message on to itself.
  static const bool installed = [] {
    qtHandler = qInstallMessageHandler(Quiet);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace studio
