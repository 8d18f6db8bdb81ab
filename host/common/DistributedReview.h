// A co-review whose participants are processes of their own, connected
// through NATS: this process is the leader and runs the script; each observer
// process follows, acts when the script says so and reports its state, so
// that every step is finished everywhere before the next one, as in one
// process.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Review.h"
#include "vel/run/DistributedCoReview.h"
#include "vel/run/Document.h"
#include "vel/run/Participant.h"
#include "vel/run/RunLoop.h"

namespace coreview {

struct LeaderOptions {
  vel::DistributedSettings settings;
  // Where the observers' trace lines go, gathered at each step; null: they
  // trace nothing.
  std::ostream* trace = nullptr;
  // Starts an observer process of that name (coreview run); null when
  // observers come by themselves (coreview lead).
  std::function<void(const std::string& iName)> spawn;
};

class DistributedReview final : public Review {
 public:
  // Connects; throws std::runtime_error with a one-line reason.
  explicit DistributedReview(LeaderOptions iOptions);
  DistributedReview(const DistributedReview&) = delete;
  DistributedReview& operator=(const DistributedReview&) = delete;
  ~DistributedReview() override;

  // Starts observer1 ... observerN (with a spawner) or waits for N observers
  // to come; throws std::runtime_error when they do not.
  void GatherObservers(int iCount);

  void SetVariable(const std::string& iName, std::optional<std::string> iValue) override;
  void SetProjectLevel(int iLevel) override;
  void DefineDocument(vel::DocumentDefinition iDefinition) override;
  const vel::DocumentLibrary& Documents() const override { return _library; }
  bool Active() const override { return _service.Active(); }
  Step Prepare(const Command& iCommand) override;
  std::vector<ParticipantState> States() override;

  vel::DistributedCoReview& Service() { return _service; }

 private:
  void RequireActive() const;
  Step PrepareAction(const Command& iCommand);
  // Every observer has applied everything so far: their states and trace
  // lines come back with it.
  void Settle();
  // Sends a request to every observer and checks the answers.
  void Broadcast(const nlohmann::json& iRequest);
  std::string Setup() const;
  std::vector<std::string> OrderedObservers() const;

  LeaderOptions _options;
  vel::DocumentLibrary _library;
  vel::RunLoop _runLoop;
  vel::Participant _leader;
  vel::DistributedCoReview _service;
  // What a newcomer takes before it takes part.
  std::vector<vel::DocumentDefinition> _documents;
  std::vector<std::pair<std::string, std::optional<std::string>>> _variables;
  std::optional<int> _projectLevel;
  std::set<std::string, std::less<>> _workshops;
  std::map<std::string, ParticipantState, std::less<>> _observerStates;
  bool _settled = false;
};

struct ObserverOptions {
  vel::DistributedSettings settings;
  std::string name;          // empty: the leader names it
  std::string json;          // its final state, if given
  bool gatherTrace = false;  // trace lines go to the leader with each report
  std::ostringstream* traceBuffer = nullptr;
  // Documents of its own (read from files), defined before the leader's.
  std::vector<vel::DocumentDefinition> documents;
};

// The observer process: follows until the leader closes the session or
// goes away, printing what its frame did. Answers the exit status.
int RunObserver(const ObserverOptions& iOptions, std::ostream& oOut, std::ostream& oErr);

}  // namespace coreview
