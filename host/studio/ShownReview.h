// The co-review that the studio's windows show, however its participants are
// connected: one main window for each participant that this process holds.
// The embedded review holds them all; a distributed one holds its own.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DocumentFiles.h"
#include "Following.h"
#include "Presence.h"
#include "Script.h"

namespace vel {
class Participant;
}
namespace vel::step {
class Model;
}

namespace studio {

class ShownReview : public QObject {
  Q_OBJECT

 public:
  // Told how a submitted command went, once the windows show its result: ok,
  // or why not as a script's bad line is told ("FILE:LINE: reason").
  using Done = std::function<void(const vel::Status& iDone)>;

  // The participants to show, the leader first when it is one of them.
  virtual std::vector<vel::Participant*> Participants() const = 0;
  virtual bool Leads(const vel::Participant& iParticipant) const = 0;
  virtual bool Active() const = 0;
  virtual Presence PresenceOf(const vel::Participant& iParticipant) const = 0;
  // Whether the participant, an observer, follows the leader in everything.
  virtual Following FollowingOf(const vel::Participant& iParticipant) const = 0;
  // The documents a participant can open.
  virtual std::vector<std::string> Documents() const = 0;
  // The file a document was read from, "" for one that was not.
  virtual std::string FileOf(std::string_view iDocument) const = 0;
  // The shapes of a document read from a file, or null.
  virtual std::shared_ptr<const vel::step::Model> ModelOf(std::string_view iDocument) const = 0;

  // Runs a command of the script language on the UI run loop, after the
  // event being handled: a script's line, or a gesture of a person said as one.
  virtual void Submit(std::string iFile, coreview::Command iCommand, Done iDone) = 0;
  // Starts a frame command that no script verb names, as its header does.
  virtual void StartCommand(vel::Participant& iParticipant, std::string iHeader) = 0;
  // The participant's window was closed: the participant leaves, the others go on.
  virtual void Leave(vel::Participant& iParticipant) = 0;
  // Where a person may read STEP files into the review (the verb load), the
  // files it has read: in one process and on the leader; else null. A file
  // read ahead there is what the next "load FILE" takes as read.
  virtual coreview::DocumentFiles* Files() { return nullptr; }
  // A copy of a document that the leader shows and this participant lacks,
  // read from iFile: "" once it is taken (the leader's windows of it open),
  // else why not. Only an observer in a process of its own lacks any.
  virtual std::string OpenCopy(vel::Participant&, const std::string&) {
    return "no document is lacking here";
  }

 signals:
  // After every run of the UI loop: what the frames show may have changed.
  void Changed();
  void Joined(vel::Participant* iParticipant);
  // Its window goes now; the participant goes right after.
  void Leaving(vel::Participant* iParticipant);
  // What the person is told besides what the frames show.
  void Told(vel::Participant* iParticipant, const QString& iText);
};

}  // namespace studio
