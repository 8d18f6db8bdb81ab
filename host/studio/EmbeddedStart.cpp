#include "EmbeddedStart.h"

#include <memory>

#include "DocumentFiles.h"
#include "EmbeddedShownReview.h"
#include "Failure.h"
#include "Gestures.h"
#include "Script.h"
#include "Studio.h"

namespace studio {
namespace {

// Without documents: a running co-review on a shared sample.
constexpr const char* kOpening = "start\nleader open Bracket\n";

}  // namespace

void StartEmbedded(EmbeddedShownReview& ioReview, Studio& ioStudio,
                   const std::vector<std::string>& iFiles, std::ostream& oErrors,
                   const std::function<void(bool iAllRead)>& iDone) {
  auto allRead = std::make_shared<bool>(true);
  const auto told = [&oErrors](const vel::Status& iRan) {
    if (!iRan) oErrors << Telling(iRan) << "\n" << std::flush;
  };
  std::vector<coreview::Command> commands;
  commands.reserve(iFiles.size() + 1);
  for (const std::string& file : iFiles) commands.push_back(coreview::LoadCommand(file));
  if (iFiles.empty()) {
    const vel::Expected<coreview::Script> opening = coreview::ParseScript("studio", kOpening);
    if (!opening) return told(opening.GetStatus());
    commands = opening->commands;
  } else {
    commands.push_back(gestures::OfReview(coreview::Verb::Start));
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const bool last = i + 1 == commands.size();
    const bool load = commands[i].verb == coreview::Verb::Load;
    ioReview.Submit(load ? "" : "studio", commands[i],
                    [&ioReview, &ioStudio, told, allRead, load, last, withFiles = !iFiles.empty(),
                     done = last ? iDone : nullptr](const vel::Status& iRan) {
                      told(iRan);
                      if (!iRan && load) {
                        *allRead = false;
                        ioStudio.ShowError(QString::fromStdString(iRan.Why()), "Document not read");
                      }
                      if (!last) return;
                      // The leader opens each document that was read.
                      if (withFiles)
                        for (const std::string& name : ioReview.Runner().Files().Names())
                          ioReview.Submit("studio", gestures::Open("leader", name, false), told);
                      if (done) done(*allRead);
                    });
  }
}

}  // namespace studio
