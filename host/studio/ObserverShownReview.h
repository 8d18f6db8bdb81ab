// An observer of a co-review between processes as the studio shows it: its
// own frame in a window, following the leader's through the session
// service; its person may act on it to see what its role refuses. It says
// what it follows as coreview's observer does.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Following.h"
#include "ObserverReview.h"
#include "RunLoopBridge.h"
#include "ShownReview.h"

namespace studio {

class ObserverShownReview final : public ShownReview {
  Q_OBJECT

 public:
  // The shapes of the documents it read from files, by document name.
  using Models = std::map<std::string, std::shared_ptr<const vel::step::Model>, std::less<>>;

  // Connects and says hello, or fails with a one-line reason. What its frame
  // did goes to oOut, the session's faults to oErrors.
  static vel::Expected<std::unique_ptr<ObserverShownReview>> Open(
      coreview::ObserverOptions iOptions, Models iModels, std::ostream& oOut,
      std::ostream& oErrors);
  ~ObserverShownReview() override;

  std::vector<vel::Participant*> Participants() const override;
  bool Leads(const vel::Participant&) const override { return false; }
  bool Active() const override;
  Presence PresenceOf(const vel::Participant& iParticipant) const override;
  Following FollowingOf(const vel::Participant& iParticipant) const override;
  std::vector<std::string> Documents() const override;
  std::string FileOf(std::string_view iDocument) const override;
  std::shared_ptr<const vel::step::Model> ModelOf(std::string_view iDocument) const override;

  void Submit(std::string iFile, coreview::Command iCommand, Done iDone) override;
  void StartCommand(vel::Participant& iParticipant, std::string iHeader) override;
  void Leave(vel::Participant& iParticipant) override;
  std::string OpenCopy(vel::Participant& iParticipant, const std::string& iFile) override;

  coreview::ObserverReview& Review() { return *_observer; }
  // The session is over for this observer: closed by the leader, the leader
  // gone silent, or this observer refused. Its frame has left the co-review.
  bool Over() const { return _over; }

 signals:
  // Once, when the session is over; the window stays.
  void Ended();

 private:
  struct Finished {
    Done done;
    vel::Status status;
  };

  ObserverShownReview(std::unique_ptr<coreview::ObserverReview> iObserver, Models iModels,
                      std::ostream& oOut, std::ostream& oErrors);
  // The person's action, on the run loop: what it told, or why it cannot be done.
  void Act(const std::string& iFile, const coreview::Command& iCommand, Done iDone);
  void Drained();
  void Noted(vel::SessionNote iKind, const std::string& iLine);

  Models _models;
  std::ostream& _out;
  std::ostream& _errors;
  std::unique_ptr<coreview::ObserverReview> _observer;
  RunLoopBridge _bridge;
  // What it looks at on its own since it last followed the leader again.
  OwnLooks _own;
  std::vector<Finished> _finished;
  bool _welcomed = false;
  bool _over = false;
  bool _left = false;
};

}  // namespace studio
