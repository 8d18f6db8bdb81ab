// A co-review whose participants are processes of their own, connected
// through NATS: this process is the leader and runs the script; each observer
// process follows, acts when the script says so and reports its state, so
// that every step is finished everywhere before the next one, as in one
// process. Every step finishes through its completion, once the observers'
// answers are in: nothing here runs the run loop.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Review.h"
#include "WebModels.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/nats/LeaderSession.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/RunLoop.h"

namespace coreview {

struct LeaderOptions {
  vel::DistributedSettings settings;
  // Where the observers' trace lines go, gathered at each step; null: they
  // trace nothing.
  std::ostream* trace = nullptr;
  // Starts an observer process of that name (coreview run), or fails saying
  // why; null when observers come by themselves (coreview lead).
  std::function<vel::Status(const std::string& iName)> spawn;
  // Where the models of shared STEP documents go for browsers; null: nowhere.
  std::shared_ptr<WebModels> webModels;
};

// How long a step waits for an observer that does not answer while a person
// drives the leader: then it goes on, the observer catching up until it
// answers.
inline constexpr std::chrono::milliseconds kPersonsPatience{500};

class DistributedReview final : public Review {
 public:
  // Connects, or fails with a one-line reason.
  static vel::Expected<std::unique_ptr<DistributedReview>> Open(LeaderOptions iOptions);
  DistributedReview(const DistributedReview&) = delete;
  DistributedReview& operator=(const DistributedReview&) = delete;
  ~DistributedReview() override;

  // Where the progress of a wait for observers goes, a line at a time; none:
  // nowhere.
  void SetProgressListener(std::function<void(const std::string& iLine)> iListener) {
    _progress = std::move(iListener);
  }
  // Runs on the run loop whenever who takes part, or how, changes, and when a
  // newcomer's state has come; none: nothing does.
  void SetPresenceListener(std::function<void()> iListener) { _presence = std::move(iListener); }

  // Starts observer1 ... observerN (with a spawner) or waits for N observers
  // to come; iDone fails when they do not.
  void GatherObservers(int iCount, const Done& iDone);

  vel::RunLoop& Loop() override { return _runLoop; }
  void SetVariable(const std::string& iName, std::optional<std::string> iValue,
                   Done iDone) override;
  void SetProjectLevel(int iLevel, Done iDone) override;
  void DefineDocument(vel::DocumentDefinition iDefinition, Done iDone) override;
  const vel::DocumentLibrary& Documents() const override { return _library; }
  bool Active() const override { return _service->Active(); }
  void Prepare(const Command& iCommand, Then<LaterStep> iReady) override;
  void States(Then<std::vector<ParticipantState>> iDone) override;
  std::optional<PresenceState> Presence() const override;

  // A person drives the leader (kPersonsPatience), or a script does (none:
  // each step waits until every observer has answered or left).
  void SetPatience(std::optional<std::chrono::milliseconds> iPatience) { _patience = iPatience; }

  vel::LeaderSession& Service() { return *_service; }
  const vel::LeaderSession& Service() const { return *_service; }

 private:
  explicit DistributedReview(LeaderOptions iOptions);

  void PrepareAction(const Command& iCommand, const Then<LaterStep>& iReady);
  // The progress of a wait for iCount observers to come, until the timer
  // answered is cancelled.
  vel::RunLoop::TimerId TellGathering(int iCount);
  // Every observer has applied everything so far: their states and trace
  // lines come back with it.
  void Settle(const Done& iDone);
  std::string ReportRequest() const;
  // An observer's answer to a report: its state, and its trace lines passed on.
  void TakeReport(const std::string& iName, const std::string& iAnswer);
  // Asks for a report of each observer brought in step that is not asked yet.
  void ProbeNewcomers();
  // The states of the last settle are those of who takes part now.
  bool StatesCurrent() const;
  // A step that does iWork, then settles and answers the outcome that iNotes
  // makes once the observers have settled.
  LaterStep SettledStep(std::function<void(Done)> iWork, std::function<Outcome()> iNotes);
  // Sends a request to every observer and checks the answers.
  void Broadcast(const nlohmann::json& iRequest, const Done& iDone);
  // Sends a request to one observer: its answer, or why there is none.
  void AskObserver(const std::string& iName, const char* iOp, const std::string& iCommand,
                   const Then<nlohmann::json>& iDone);
  // The participants' notes of start and end: the leader's, then each observer's.
  Outcome NoteAll(const std::string& iLeader, const std::string& iObservers) const;
  std::string Setup() const;
  // What a document defined here holds, for an observer; "" for one that
  // every participant has.
  std::string Definition(const std::string& iDocument) const;
  // The workshops named in a private space go to the observers only once the
  // leader is back.
  void AnnounceWorkshops(const Done& iDone);
  std::vector<std::string> OrderedObservers() const;

  LeaderOptions _options;
  vel::DocumentLibrary _library;
  vel::RunLoop _runLoop;
  vel::Participant _leader;
  std::unique_ptr<vel::LeaderSession> _service;
  std::function<void(const std::string& iLine)> _progress;
  std::function<void()> _presence;
  // What a newcomer takes before it takes part.
  std::vector<vel::DocumentDefinition> _documents;
  std::map<std::string, nlohmann::json, std::less<>> _models;  // for browsers, by document
  std::vector<std::pair<std::string, std::optional<std::string>>> _variables;
  std::optional<int> _projectLevel;
  std::set<std::string, std::less<>> _workshops;         // told to every observer
  std::set<std::string, std::less<>> _privateWorkshops;  // not yet
  std::map<std::string, ParticipantState, std::less<>> _observerStates;
  std::set<std::string, std::less<>> _probed;  // asked for a report as newcomers
  bool _settled = false;
  std::optional<std::chrono::milliseconds> _patience;
};

}  // namespace coreview
