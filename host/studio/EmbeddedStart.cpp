#include "EmbeddedStart.h"

#include <memory>

#include "DocumentFiles.h"
#include "EmbeddedShownReview.h"
#include "Failure.h"
#include "FileReading.h"
#include "Gestures.h"
#include "ParticipantWindow.h"
#include "Script.h"
#include "Studio.h"

namespace studio {
namespace {

// Without documents: a running co-review on a shared sample.
constexpr const char* kOpening = "start\nleader open Bracket\n";

struct Start {
  EmbeddedShownReview& review;
  Studio& studio;
  std::vector<std::string> files;
  std::ostream& errors;
  std::function<void(bool iAllRead)> done;
  bool allRead;

  void Told(const vel::Status& iRan) const {
    if (!iRan) errors << Telling(iRan) << "\n" << std::flush;
  }
  void NotRead(const vel::Status& iWhy) {
    allRead = false;
    Told(iWhy);
    studio.ShowError(QString::fromStdString(iWhy.Why()), "Document not read");
  }
};

// Reads the files from the iNext-th on, one at a time, each loaded once read
// (its progress shown over the leader's window); then the co-review starts
// and the leader opens every document read.
void ReadFrom(const std::shared_ptr<Start>& iStart, std::size_t iNext) {
  Start& start = *iStart;
  ParticipantWindow* leader = start.studio.WindowOf("leader");
  if (iNext == start.files.size() || !leader) {
    start.review.Submit(
        "studio", gestures::OfReview(coreview::Verb::Start), [iStart](const vel::Status& iRan) {
          Start& started = *iStart;
          started.Told(iRan);
          for (const std::string& name : started.review.Runner().Files().Names())
            started.review.Submit("studio", gestures::Open("leader", name, false),
                                  [iStart](const vel::Status& iOpened) { iStart->Told(iOpened); });
          if (started.done) started.done(started.allRead);
        });
    return;
  }
  const std::string file = start.files[iNext];
  new FileReading(
      *leader, file,
      [iStart, iNext, file](vel::Expected<coreview::DocumentFile> iRead, bool iCancelled) {
        Start& reading = *iStart;
        if (iRead) {
          reading.review.Files()->ReadAhead(file, "", std::move(*iRead));
          reading.review.Submit("", coreview::LoadCommand(file),
                                [iStart](const vel::Status& iLoaded) {
                                  if (!iLoaded) iStart->NotRead(iLoaded);
                                });
        } else if (iCancelled) {
          reading.Told(iRead.GetStatus());
        } else {
          reading.NotRead(iRead.GetStatus());
        }
        ReadFrom(iStart, iNext + 1);
      });
}

}  // namespace

void StartEmbedded(EmbeddedShownReview& ioReview, Studio& ioStudio,
                   const std::vector<std::string>& iFiles, std::ostream& oErrors,
                   const std::function<void(bool iAllRead)>& iDone) {
  auto start = std::make_shared<Start>(Start{ioReview, ioStudio, iFiles, oErrors, iDone, true});
  if (iFiles.empty()) {
    const vel::Expected<coreview::Script> opening = coreview::ParseScript("studio", kOpening);
    if (!opening) return start->Told(opening.GetStatus());
    for (std::size_t i = 0; i < opening->commands.size(); ++i)
      ioReview.Submit("studio", opening->commands[i],
                      [start, last = i + 1 == opening->commands.size()](const vel::Status& iRan) {
                        start->Told(iRan);
                        if (last && start->done) start->done(true);
                      });
    return;
  }
  ReadFrom(start, 0);
}

}  // namespace studio
