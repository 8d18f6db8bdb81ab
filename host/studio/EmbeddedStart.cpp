#include "EmbeddedStart.h"

#include <memory>
#include <optional>

#include "DocumentFiles.h"
#include "EmbeddedShownReview.h"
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
  const auto told = [&oErrors](const std::optional<coreview::ScriptError>& iError) {
    if (iError) oErrors << iError->Told("coreview-studio") << "\n" << std::flush;
  };
  std::vector<coreview::Command> commands;
  commands.reserve(iFiles.size() + 1);
  for (const std::string& file : iFiles) commands.push_back(coreview::LoadCommand(file));
  if (iFiles.empty())
    commands = coreview::ParseScript("studio", kOpening).commands;
  else
    commands.push_back(coreview::ParseScript("studio", "start\n").commands.front());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const bool last = i + 1 == commands.size();
    const bool load = commands[i].verb == coreview::Verb::Load;
    ioReview.Submit(
        load ? "" : "studio", commands[i],
        [&ioReview, &ioStudio, told, allRead, load, last, withFiles = !iFiles.empty(),
         done = last ? iDone : nullptr](const std::optional<coreview::ScriptError>& iError) {
          told(iError);
          if (iError && load) {
            *allRead = false;
            ioStudio.ShowError(QString::fromStdString(iError->what()), "Document not read");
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
