// The observer's side of a co-review between processes: this process's
// participant follows the leader through its session, answers the leader's
// requests (its state, the actions a script gives it, the settings of the
// review), takes the leader's documents as they are first shared and acts
// for its own person. Nothing here runs
// the run loop: the program drives it (coreview's own loop, or a GUI's).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentFiles.h"
#include "ObserverRequests.h"
#include "Review.h"
#include "Script.h"
#include "State.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/nats/ObserverSession.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/RunLoop.h"

namespace coreview {

struct ObserverOptions {
  vel::DistributedSettings settings;  // its secret from the invite, its key
  std::string name;                   // empty: the leader names it
  std::string json;                   // its final state, if given
  bool gatherTrace = false;           // trace lines go to the leader with each report
  // Started by the leader's own process, on its machine: it reads the files
  // the leader reads.
  bool readsLeaderFiles = false;
  std::ostringstream* traceBuffer = nullptr;
  // Documents of its own (read from files), defined before the leader's.
  std::vector<vel::DocumentDefinition> documents;
  // Started by the leader's own process: the documents its script defines,
  // which every participant of the run knows, as in one process.
  std::vector<vel::DocumentDefinition> leaderDocuments;
};

class ObserverReview {
 public:
  // What the observer's actions told its person, when the leader asked for them.
  using NotesListener = std::function<void(const std::vector<std::string>& iNotes)>;

  // Connects and says hello; what its frame did goes to oOut. Fails with a
  // one-line reason.
  static vel::Expected<std::unique_ptr<ObserverReview>> Open(ObserverOptions iOptions,
                                                             std::ostream& oOut);
  ObserverReview(const ObserverReview&) = delete;
  ObserverReview& operator=(const ObserverReview&) = delete;

  vel::ObserverSession& Service() { return *_service; }
  const vel::ObserverSession& Service() const { return *_service; }
  vel::RunLoop& Loop() { return _runLoop; }
  vel::Participant& Self() { return _self; }
  const vel::DocumentLibrary& Documents() const { return _library; }
  // Its state, with what its session dropped.
  ParticipantState State();
  // Its state as it followed the co-review: once the session is over, as the
  // leader left it (before this observer's part ended); until then, State().
  ParticipantState FollowedState();
  // Who takes part, as this observer knows: the leader as it hears it, itself,
  // and the others as the leader last told.
  PresenceState Presence() const;
  void SetNotesListener(NotesListener iListener) { _notesListener = std::move(iListener); }
  // Each of its actions once its frame has carried it out, its person's or
  // the leader's script's alike.
  using ActedListener = std::function<void(const Command& iCommand, const Outcome& iOutcome)>;
  void SetActedListener(ActedListener iListener) { _actedListener = std::move(iListener); }

  // What it says as it starts: whom it waits for, and where.
  std::string WaitingLine() const;
  // What it says as it ends: why the session is over, that it gave up waiting
  // for a leader never heard, or that it leaves it.
  std::string EndLine() const;
  // Prints what its frame did since it last said so, as it followed the
  // co-review.
  void Report();
  // An action of its own, a verb of this participant's: what it told the
  // person, or bad input for what the frame does not have (nothing has
  // changed then).
  vel::Expected<Outcome> Act(const Command& iCommand);
  // The documents the leader shares of which it has no copy.
  const std::vector<ObserverRequests::Lacking>& LackingDocuments() const {
    return _requests.LackingDocuments();
  }
  // A copy of one of them, read from iFile: defined once its digest is the
  // leader's, and the leader asked to bring this observer in step, so that
  // the windows of it open at once. Fails saying why not.
  vel::Expected<DocumentFile> OpenCopy(const std::filesystem::path& iFile);
  // iState (State, or FollowedState) and who took part as JSON, to the file
  // (- for standard output, which then holds nothing else); fails when it
  // cannot be written.
  vel::Status WriteJson(const std::string& iFile, const ParticipantState& iState);

 private:
  ObserverReview(ObserverOptions iOptions, std::ostream& oOut);

  const ObserverOptions _options;
  std::ostream& _out;
  vel::DocumentLibrary _library;
  vel::RunLoop _runLoop;
  vel::Participant _self;
  std::unique_ptr<vel::ObserverSession> _service;
  std::optional<ParticipantState> _last;
  // Taken as the session ended.
  std::optional<ParticipantState> _followed;
  NotesListener _notesListener;
  ActedListener _actedListener;
  ObserverRequests _requests;
};

// The observer process of coreview: follows until the leader closes the
// session or goes away, printing what its frame did. Answers the exit status:
// 2 when it was refused, or gave up on a leader never heard.
int RunObserver(const ObserverOptions& iOptions, std::ostream& oOut, std::ostream& oErr);

}  // namespace coreview
