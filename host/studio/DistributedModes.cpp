#include "DistributedModes.h"

#include <unistd.h>
#include <QApplication>
#include <QObject>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "ChangePictures.h"
#include "DocumentFiles.h"
#include "Failure.h"
#include "LeaderShownReview.h"
#include "ObserverShownReview.h"
#include "Platform.h"
#include "RunOutput.h"
#include "Script.h"
#include "ScriptPlayer.h"
#include "SessionCredentials.h"
#include "StopSignals.h"
#include "Studio.h"

namespace studio {
namespace {

using coreview::kBadInput;

struct TraceRelease {
  TraceRelease() = default;
  TraceRelease(const TraceRelease&) = delete;
  TraceRelease& operator=(const TraceRelease&) = delete;
  ~TraceRelease() { coreview::ReleaseTrace(); }
};

// The files of --document, one after the other through the runner, then iDone.
void LoadDocuments(LeaderShownReview& ioReview, std::vector<std::string> iFiles,
                   std::function<void(const std::optional<std::string>& iError)> iDone) {
  if (iFiles.empty()) return iDone(std::nullopt);
  const std::string file = iFiles.front();
  iFiles.erase(iFiles.begin());
  ioReview.Submit("", coreview::LoadCommand(file),
                  [&ioReview, files = std::move(iFiles),
                   done = std::move(iDone)](const std::optional<coreview::ScriptError>& iError) {
                    if (iError) return done(iError->Told("coreview-studio"));
                    LoadDocuments(ioReview, files, done);
                  });
}

}  // namespace

int Lead(const coreview::Options& iOptions, coreview::Script iScript,
         const std::string& iScreenshots) {
  const bool scripted = !iOptions.script.empty();
  const StopSignals stop;
  coreview::RunOutput output(iOptions);
  coreview::Script script = std::move(iScript);
  if (scripted) {
    if (std::all_of(script.commands.begin(), script.commands.end(),
                    [](const coreview::Command& iCommand) {
                      return iCommand.verb == coreview::Verb::Heading;
                    }))
      std::cerr << script.file << ": warning: the script holds no command\n";
  }
  coreview::PreparePlatform(output.Trace(), iOptions.tracePointers);
  const TraceRelease release;
  // The leader's key stays locked as long as it leads.
  std::optional<coreview::LeaderKeyFile> key;
  std::unique_ptr<LeaderShownReview> review;
  try {
    coreview::LeaderOptions leader;
    vel::Invite invite;
    leader.settings = coreview::LeaderSettings(iOptions, iOptions.session, invite, key);
    leader.trace = output.Trace();
    leader.webModels = coreview::WebModelsFor(iOptions, invite);
    review = std::make_unique<LeaderShownReview>(std::move(leader), output.Timeline(), std::cerr);
    coreview::ShowInvite(iOptions, invite, "coreview-studio", output.Timeline());
  } catch (const std::runtime_error& error) {
    return TellFailure(std::string("coreview-studio: ") + error.what(), !scripted, std::cerr);
  }
  // A person in the window waits for no observer that does not answer.
  if (!scripted) review->SetPatience(coreview::kPersonsPatience);
  Studio studio(*review);
  studio.Show();

  // What cannot be done is told in the window and on standard error; a
  // script ends there.
  std::optional<int> ended;
  // A file of --document that could not be read: the person goes on without
  // it, and the exit status says so.
  bool unread = false;
  const auto end = [&ended](int iStatus) {
    ended = iStatus;
    QApplication::exit(iStatus);
  };
  const auto failed = [&](const std::string& iLine, const QString& iTitle) {
    std::cerr << iLine << "\n";
    studio.ShowError(QString::fromStdString(iLine), iTitle);
    if (scripted) end(kBadInput);
  };
  ScriptPlayer player(*review, studio, std::move(script), iScreenshots);
  QObject::connect(&player, &ScriptPlayer::Finished, [&](const std::optional<std::string>& iError) {
    if (iError) {
      std::cerr << *iError << "\n";
      return end(kBadInput);
    }
    coreview::FinishRun(
        review->Runner(), iOptions, output.Timeline(), [&](const vel::Expected<int>& iStatus) {
          if (!iStatus)
            return failed("coreview-studio: " + iStatus.GetStatus().Why(), "Cannot finish");
          end(*iStatus);
        });
  });
  review->GatherObservers(iOptions.observers, [&](const vel::Status& iGathered) {
    if (!iGathered) return failed("coreview-studio: " + iGathered.Why(), "Observers missing");
    LoadDocuments(*review, iOptions.documents, [&](const std::optional<std::string>& iError) {
      if (iError) {
        unread = true;
        return failed(*iError, "Document not read");
      }
      if (scripted) player.Start();
    });
  });
  QApplication::exec();
  if (ended) return *ended;
  if (scripted) {
    std::cerr << "coreview-studio: stopped before the end of the script\n";
    return kBadInput;
  }
  // The person closed the window, or stopped the program: the review as it
  // ends, every observer's own state.
  review->SetPatience(std::nullopt);
  const int status = coreview::FinishRun(review->Runner(), iOptions, output.Timeline());
  return unread ? kBadInput : status;
}

int Observe(const coreview::Options& iOptions, const std::string& iScreenshots) {
  const StopSignals stop;
  coreview::RunOutput output(iOptions);
  std::ostream& out = output.Timeline();
  coreview::PreparePlatform(output.Trace(), iOptions.tracePointers);
  const TraceRelease release;
  coreview::ObserverOptions observer;
  observer.name = iOptions.name;
  observer.json = iOptions.json;
  // A named observer's key lasts as long as it takes part.
  std::optional<coreview::IdentityFile> identity;
  std::unique_ptr<ObserverShownReview> review;
  try {
    ObserverShownReview::Models models;
    for (const std::string& file : iOptions.documents) {
      coreview::DocumentFile document = coreview::ReadDocumentFile(file);
      for (const std::string& warning : document.warnings) std::cerr << warning << "\n";
      if (document.model) models.emplace(document.definition.name, document.model);
      observer.documents.push_back(std::move(document.definition));
    }
    observer.settings = coreview::ObserverSettings(iOptions, STDIN_FILENO, identity);
    review = std::make_unique<ObserverShownReview>(std::move(observer), std::move(models), out,
                                                   std::cerr);
  } catch (const coreview::DocumentFileError& error) {
    return TellFailure(std::string("coreview-studio: ") + error.what(), true, std::cerr);
  } catch (const std::runtime_error& error) {
    return TellFailure(std::string("coreview-studio: ") + error.what(), true, std::cerr);
  }
  Studio studio(*review);
  studio.Show();
  std::optional<ChangePictures> pictures;
  if (!iScreenshots.empty()) {
    pictures.emplace(*review, studio, iScreenshots, [&review] { return review->Review().State(); });
    QObject::connect(&*pictures, &ChangePictures::Failed, [&](const std::string& iWhy) {
      std::cerr << "coreview-studio: " << iWhy << "\n";
      studio.ShowError(QString::fromStdString(iWhy), "No more pictures");
    });
  }
  bool refused = false;
  QObject::connect(review.get(), &ObserverShownReview::Ended, [&] {
    const std::string& refusal = review->Review().Service().Refusal();
    if (refusal.empty()) return;
    refused = true;
    const std::string line = "coreview-studio: the leader refused this observer: " + refusal;
    std::cerr << line << "\n";
    studio.ShowError(QString::fromStdString(line), "Refused");
  });
  QApplication::exec();
  if (refused) return kBadInput;
  if (!review->Over()) {
    review->Review().Report();
    out << "coreview-studio: " << review->Review().EndLine() << "\n";
    out.flush();
  }
  if (!iOptions.json.empty()) review->Review().WriteJson(iOptions.json);
  return 0;
}

}  // namespace studio
