#include "DistributedModes.h"

#include <unistd.h>
#include <QApplication>
#include <QObject>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "ChangePictures.h"
#include "DocumentFiles.h"
#include "Failure.h"
#include "LeaderShownReview.h"
#include "ObserverCommandLine.h"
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

// The files of --document, one after the other through the runner, then iDone.
void LoadDocuments(LeaderShownReview& ioReview, std::vector<std::string> iFiles,
                   coreview::Done iDone) {
  if (iFiles.empty()) return iDone(vel::Status());
  const std::string file = iFiles.front();
  iFiles.erase(iFiles.begin());
  ioReview.Submit(
      "", coreview::LoadCommand(file),
      [&ioReview, files = std::move(iFiles), done = std::move(iDone)](const vel::Status& iLoaded) {
        if (!iLoaded) return done(iLoaded);
        LoadDocuments(ioReview, files, done);
      });
}

}  // namespace

int Lead(const coreview::Options& iOptions, coreview::Script iScript,
         const std::string& iScreenshots) {
  const bool scripted = !iOptions.script.empty();
  const vel::Expected<std::unique_ptr<StopSignals>> stop = StopSignals::Open();
  if (!stop) return Told(stop.GetStatus());
  vel::Expected<std::unique_ptr<coreview::RunOutput>> opened = coreview::RunOutput::Open(iOptions);
  if (!opened) return Told(opened.GetStatus());
  coreview::RunOutput& output = **opened;
  coreview::Script script = std::move(iScript);
  if (scripted) {
    if (std::all_of(script.commands.begin(), script.commands.end(),
                    [](const coreview::Command& iCommand) {
                      return iCommand.verb == coreview::Verb::Heading;
                    }))
      std::cerr << script.file << ": warning: the script holds no command\n";
  }
  const auto cannot = [scripted](const vel::Status& iFailure) {
    return TellFailure("coreview-studio: " + iFailure.Why(), !scripted, std::cerr);
  };
  if (vel::Status prepared = coreview::PreparePlatform(output.Trace(), iOptions.tracePointers);
      !prepared)
    return cannot(prepared);
  const coreview::TraceRelease release;
  // Its key, in the credentials, stays locked as long as it leads.
  vel::Expected<coreview::LeaderCredentials> credentials =
      coreview::LeaderSettings(iOptions, iOptions.session);
  if (!credentials) return cannot(credentials.GetStatus());
  coreview::LeaderOptions leader;
  leader.settings = credentials->settings;
  leader.trace = output.Trace();
  leader.webModels = coreview::WebModelsFor(iOptions, credentials->invite);
  vel::Expected<std::unique_ptr<LeaderShownReview>> shown =
      LeaderShownReview::Open(std::move(leader), output.Timeline(), std::cerr);
  if (!shown) return cannot(shown.GetStatus());
  std::unique_ptr<LeaderShownReview> review = std::move(*shown);
  if (vel::Status shownInvite =
          coreview::ShowInvite(iOptions, credentials->invite, "coreview-studio", output.Timeline());
      !shownInvite)
    return cannot(shownInvite);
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
    LoadDocuments(*review, iOptions.documents, [&](const vel::Status& iLoaded) {
      if (!iLoaded) {
        unread = true;
        return failed(Telling(iLoaded), "Document not read");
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
  const vel::Expected<int> finished =
      coreview::FinishRun(review->Runner(), iOptions, output.Timeline());
  if (!finished) return Told(finished.GetStatus());
  return unread ? kBadInput : *finished;
}

int Observe(const coreview::Options& iOptions, const std::string& iScreenshots) {
  const vel::Expected<std::unique_ptr<StopSignals>> stop = StopSignals::Open();
  if (!stop) return Told(stop.GetStatus());
  vel::Expected<std::unique_ptr<coreview::RunOutput>> opened = coreview::RunOutput::Open(iOptions);
  if (!opened) return Told(opened.GetStatus());
  coreview::RunOutput& output = **opened;
  std::ostream& out = output.Timeline();
  if (vel::Status prepared = coreview::PreparePlatform(output.Trace(), iOptions.tracePointers);
      !prepared)
    return TellFailure("coreview-studio: " + prepared.Why(), true, std::cerr);
  const coreview::TraceRelease release;
  const auto cannot = [](const vel::Status& iFailure) {
    return TellFailure("coreview-studio: " + iFailure.Why(), true, std::cerr);
  };
  ObserverShownReview::Models models;
  // A named observer's key lasts as long as it takes part.
  vel::Expected<coreview::ObserverStart> start = coreview::ObserverFromCommandLine(
      iOptions, STDIN_FILENO, std::cerr, [&models](const coreview::DocumentFile& iDocument) {
        if (iDocument.model) models.emplace(iDocument.definition.name, iDocument.model);
      });
  if (!start) return cannot(start.GetStatus());
  vel::Expected<std::unique_ptr<ObserverShownReview>> shown =
      ObserverShownReview::Open(std::move(start->options), std::move(models), out, std::cerr);
  if (!shown) return cannot(shown.GetStatus());
  std::unique_ptr<ObserverShownReview> review = std::move(*shown);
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
  if (!iOptions.json.empty())
    if (const vel::Status written =
            review->Review().WriteJson(iOptions.json, review->Review().State());
        !written)
      return Told(written);
  return 0;
}

}  // namespace studio
