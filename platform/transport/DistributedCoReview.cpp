/*
 * Carries a co-review between processes over NATS: the leader publishes numbered messages on one
 * subject and observers reply on another. What the leader's messengers send goes through Publish,
 * which numbers it and splits it into frames; an observer applies a message only when its number
 * follows the last one, and otherwise asks to be brought in step. Connect comes first and Stop
 * last. The heartbeat has its own thread and shares its bytes and stop flag under beatMutex; the
 * rest of the state has no lock and belongs to the thread that runs the loop.
 */
#include "vel/run/DistributedCoReview.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "vel/VELFrmLayout.h"
#include "vel/run/SessionFrame.h"

namespace vel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kPrefix = "velcollab.v1.";
constexpr std::size_t kMaxId = 64;
// What one message may grow to once its parts are joined.
constexpr std::size_t kMaxMessage = std::size_t{256} << 20;

// Gives the first problem found as text, or an empty string when the name will do. 64 characters
// pass and 65 do not. The ranges are tested by hand, so accented letters are refused whatever the
// locale.
std::string NameProblem(std::string_view iWhat, std::string_view iId) {
  if (iId.empty()) return std::string(iWhat) + " is empty";
  if (iId.size() > kMaxId)
    return std::string(iWhat) + " is longer than " + std::to_string(kMaxId) + " characters";
  for (char c : iId) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain)
      return std::string(iWhat) +
             " may hold only letters, digits, '-' and '_' (NATS gives '.', '*', '>' and white "
             "space a meaning)";
  }
  return "";
}

// A leader's sequence starts at its own epoch: a leader that starts again
// under the same session is told from the one before.
std::uint64_t NewEpoch() {
  // The draw fills the upper 32 bits and the lower 32 count messages: a draw of 5 gives
  // 0x500000000, and the first message published is 0x500000001. Epoch 0 is not drawn, so a
  // numbered message is not confused with the sequence 0 that marks a sign of life.
  std::random_device device;
  std::uniform_int_distribution<std::uint32_t> draw(1, 0x7fffffff);
  return std::uint64_t{draw(device)} << 32;
}

std::uint64_t EpochOf(std::uint64_t iSequence) {
  return iSequence >> 32;
}

// Sixteen hex digits of a 64-bit random number, with room for the final null. It tells two
// observers apart that ask for the same name.
std::string ClientId() {
  std::random_device device;
  std::uniform_int_distribution<unsigned long long> draw;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", draw(device));
  return text;
}

ControlRecord Record(ControlType iType) {
  ControlRecord record;
  record.type = iType;
  return record;
}

std::vector<WindowRecord> ToRecords(const std::vector<rules::SharedWindow>& iWindows) {
  std::vector<WindowRecord> records;
  records.reserve(iWindows.size());
  for (const auto& window : iWindows)
    records.push_back({window.document, window.name, window.id, window.current});
  return records;
}

std::vector<rules::SharedWindow> FromRecords(const std::vector<WindowRecord>& iRecords) {
  std::vector<rules::SharedWindow> windows;
  windows.reserve(iRecords.size());
  for (const auto& record : iRecords)
    windows.push_back({record.document, record.name, record.id, record.current});
  return windows;
}

}  // namespace

std::string SessionIdProblem(std::string_view iId) {
  return NameProblem("a session id", iId);
}

// The leader's name is kept back because Receive tells the leader's frames from the others by the
// sender's name.
std::string ParticipantNameProblem(std::string_view iName) {
  std::string problem = NameProblem("a participant name", iName);
  if (problem.empty() && iName == kLeaderName) problem = "'leader' names the leader only";
  return problem;
}

// For the session "demo" the leader publishes on velcollab.v1.demo.leader and observers on
// velcollab.v1.demo.observer; each side subscribes to the other's subject.
std::string LeaderSubject(std::string_view iSession) {
  return std::string(kPrefix) + std::string(iSession) + ".leader";
}

std::string ObserverSubject(std::string_view iSession) {
  return std::string(kPrefix) + std::string(iSession) + ".observer";
}

namespace {

// An observer as the leader knows it. The entry is kept with gone set when the observer leaves, so
// that its name still counts when newcomers are numbered and it can come back.
struct Member {
  std::string name;
  std::string client;
  Clock::time_point lastSeen;
  bool gone = false;
};
// The one request under way. A name leaves waiting by answering or by being gone, and Ask ends
// when none is left. started bounds the whole wait, while sent only spaces the retries.
struct PendingAsk {
  std::uint64_t token = 0;
  std::string body;
  std::vector<std::string> waiting;
  std::map<std::string, std::string> answers;
  Clock::time_point sent;
  Clock::time_point started;
};

}  // namespace

struct DistributedCoReview::Impl : std::enable_shared_from_this<Impl> {
  // client and sequence are worked out from the member role, which is declared before them and so
  // is set first. Connecting cannot move in here: weak_from_this gives an empty pointer until a
  // shared_ptr owns the object.
  Impl(Participant& iSelf, Role iRole, DistributedSettings iSettings, RunLoop& iRunLoop)
      : self(iSelf),
        role(iRole),
        settings(std::move(iSettings)),
        runLoop(iRunLoop),
        assembler(kMaxMessage),
        client(role == Role::Leader ? std::string(kLeaderName) : ClientId()),
        sequence(role == Role::Leader ? NewEpoch() : 0) {}

  // --- both roles ----------------------------------------------------------

  void Connect() {
    // Checked before connecting, since the session id becomes part of the subjects. An observer
    // may come without a name and is given one in the welcome.
    if (const std::string problem = SessionIdProblem(settings.session); !problem.empty())
      throw std::runtime_error(problem);
    if (role == Role::Observer && !self.Name().empty())
      if (const std::string problem = ParticipantNameProblem(self.Name()); !problem.empty())
        throw std::runtime_error(problem);
    if (settings.nats.name.empty())
      settings.nats.name = "coreview " + settings.session + " " +
                           (role == Role::Leader ? std::string(kLeaderName) : self.Name());
    std::string error;
    connection = NatsClient::Connect(settings.nats, runLoop, error);
    if (!connection) throw std::runtime_error(error);
    messengers = std::make_unique<MessengerSet>(self);
    // Callbacks may still be waiting on the run loop when this object is gone; the weak pointer
    // then fails to lock and they do nothing.
    std::weak_ptr<Impl> weak = weak_from_this();
    connection->SetEventHandler([weak](NatsEvent iEvent) {
      if (auto impl = weak.lock()) impl->OnEvent(iEvent);
    });
    const std::string subject =
        role == Role::Leader ? ObserverSubject(settings.session) : LeaderSubject(settings.session);
    // The subscription is flushed to the server before the hello goes out, so that the welcome
    // cannot arrive while nobody listens.
    if (!connection->Subscribe(
            subject,
            [weak](const std::string&, const std::string& iData) {
              if (auto impl = weak.lock()) impl->OnFrame(iData);
            },
            error) ||
        !connection->Flush(5s, error))
      throw std::runtime_error(error);
    if (role == Role::Leader) {
      // Messages sent while inactive are dropped, which is why Start sets active before it calls
      // StartLeader.
      self.SetOutbox([this](std::string_view iMessenger, std::string_view iBytes) {
        if (active && rules::Carried(self, iMessenger))
          Publish(FrameKind::Message, std::string(iMessenger), std::string(iBytes));
      });
      self.SetWindowOpenedListener([this](VELFrmWindow& iWindow) {
        // Right after the window messages of its opening, so that each
        // observer's new window takes the id that its awaited activation brings.
        if (!active || !rules::IsShared(iWindow)) return;
        ControlRecord share = Record(ControlType::Share);
        share.windows.push_back({iWindow.GetDocument().Name(), iWindow.GetName(), -1, false});
        PublishControl(share);
      });
    } else {
      // Only the leader's messages are carried.
      self.SetOutbox([](std::string_view, std::string_view) {});
      SayHello();
    }
    MakeAlive();
    beat = std::thread([this, weak] { Beat(weak); });
  }

  // The heartbeat is joined before the connection is let go, since it publishes through it. The
  // farewell is flushed for at most 2 seconds, and the outbox and listener, which may hold this
  // object's address, are removed before the connection goes. It also runs after a failed Connect,
  // when there may be no connection and nothing more to undo.
  void Stop() {
    {
      std::lock_guard lock(beatMutex);
      stopping = true;
    }
    beatStop.notify_all();
    if (beat.joinable()) beat.join();
    if (!connection) return;
    ControlRecord farewell = Record(role == Role::Leader ? ControlType::Close : ControlType::Bye);
    farewell.client = client;
    PublishControl(farewell);
    std::string error;
    connection->Flush(2s, error);
    {
      CurrentParticipantScope scope(&self);
      messengers.reset();
    }
    self.SetOutbox(nullptr);
    self.SetWindowOpenedListener(nullptr);
    connection.reset();
  }

  // The signs of life go out from a thread of their own, whatever the run
  // loop is busy with; the timers run on the loop.
  void Beat(const std::weak_ptr<Impl>& iWeak) {
    std::unique_lock lock(beatMutex);
    // The wait releases beatMutex between beats and takes it again to send, so MakeAlive can
    // replace the bytes meanwhile. It returns true and ends the loop as soon as stopping is set,
    // without waiting out the heartbeat.
    while (!beatStop.wait_for(lock, settings.heartbeat, [this] { return stopping; })) {
      std::string error;
      connection->Publish(OwnSubject(), aliveBytes, error);
      runLoop.Post([iWeak] {
        if (auto impl = iWeak.lock()) impl->Tick();
      });
    }
  }

  // An observer that has no name yet goes by its client id.
  std::string Sender() const {
    if (role == Role::Leader) return std::string(kLeaderName);
    return self.Name().empty() ? "client-" + client : self.Name();
  }

  // The bytes must be made again whenever the sender's name changes, as in Welcome. Sequence 0
  // keeps a sign of life out of the numbering, and the token brings the leader's epoch, so that
  // observers notice a new leader even when it sends nothing else.
  void MakeAlive() {
    ControlRecord alive = Record(ControlType::Alive);
    alive.client = client;
    alive.token = EpochOf(sequence);
    std::string bytes = Frame(FrameKind::Control, "", EncodeControl(alive), 0);
    std::lock_guard lock(beatMutex);
    aliveBytes = std::move(bytes);
  }

  std::string OwnSubject() const {
    return role == Role::Leader ? LeaderSubject(settings.session)
                                : ObserverSubject(settings.session);
  }

  std::string Frame(FrameKind iKind, std::string iMessenger, std::string iPayload,
                    std::uint64_t iSequence) const {
    SessionFrame frame;
    frame.kind = iKind;
    frame.coReview = settings.session;
    frame.sender = Sender();
    frame.sequence = iSequence;
    frame.messenger = std::move(iMessenger);
    frame.payload = std::move(iPayload);
    return EncodeFrame(frame);
  }

  // The number is taken once per message, before the split, and is used up even if publishing
  // fails. An observer then sees the loss as a gap once a later message arrives.
  void Publish(FrameKind iKind, std::string iMessenger, std::string iPayload) {
    SessionFrame frame;
    frame.kind = iKind;
    frame.coReview = settings.session;
    frame.sender = Sender();
    frame.sequence = ++sequence;
    frame.messenger = std::move(iMessenger);
    frame.payload = std::move(iPayload);
    std::string error;
    for (const std::string& bytes : SplitIntoFrames(frame, connection->MaxPayload()))
      if (!connection->Publish(OwnSubject(), bytes, error)) {
        ++counters.publishFailures;
        Note(error);
      }
  }

  void PublishControl(const ControlRecord& iRecord) {
    Publish(FrameKind::Control, "", EncodeControl(iRecord));
  }

  void Note(const std::string& iLine) {
    if (noteListener) noteListener(DistributedCoReview::Note::Fault, iLine);
  }
  void Event(const std::string& iLine) {
    if (noteListener) noteListener(DistributedCoReview::Note::Event, iLine);
  }

  void OnEvent(NatsEvent iEvent) {
    switch (iEvent) {
      case NatsEvent::Disconnected:
        connected = false;
        // Whatever comes after this may be late: nothing is applied until
        // the leader has brought this observer in step again.
        if (role == Role::Observer && welcomed) BeginResync();
        Note("disconnected from the NATS server, reconnecting");
        break;
      case NatsEvent::Reconnected:
        connected = true;
        Event("reconnected to the NATS server");
        if (role == Role::Leader) {
          // Time spent offline must not count as silence, or the next Tick could take members for
          // gone that had no way to be heard.
          for (Member& member : members) member.lastSeen = Clock::now();
        } else {
          leaderSeen = Clock::now();
          // A hello sent before the break may be lost, so an observer without its welcome says it
          // again; a welcomed one asks to be brought in step.
          if (welcomed)
            AskResync("reconnected");
          else
            SayHello();
        }
        break;
      case NatsEvent::SlowConsumer:
        Note("the NATS library dropped messages: this participant is too slow");
        if (role == Role::Observer) NeedResync("messages were dropped");
        break;
      case NatsEvent::Error:
        break;
    }
  }

  // A whole frame from the subject this participant listens to.
  std::optional<std::pair<SessionFrame, std::optional<ControlRecord>>> Receive(
      const std::string& iData) {
    // Turns bytes into a whole message, or into nothing when they are malformed, foreign or only a
    // part. The second half of the pair is empty for a messenger's message and set for a control
    // record.
    std::string why;
    std::optional<SessionFrame> frame = DecodeFrame(iData, why);
    if (!frame) {
      ++counters.malformed;
      return std::nullopt;
    }
    const bool fromLeader = frame->sender == kLeaderName;
    // An observer takes frames from the leader only, and the leader only frames from others; when
    // the two tests differ, the wrong side is speaking.
    if (frame->coReview != settings.session || (role == Role::Observer) != fromLeader) {
      ++counters.foreign;
      return std::nullopt;
    }
    // Signs of life come from another thread, between the parts of a message.
    if (frame->kind == FrameKind::Control && frame->sequence == 0) {
      std::optional<ControlRecord> alive = DecodeControl(frame->payload, why);
      if (!alive || alive->type != ControlType::Alive || frame->parts != 1) {
        ++counters.malformed;
        return std::nullopt;
      }
      return std::make_pair(std::move(*frame), std::move(alive));
    }
    // The assembler's total is compared before and after, so a loss is noticed even when this
    // frame completes no message. Only an observer asks for a resynchronization; the leader just
    // counts.
    const long dropped = assembler.Dropped();
    std::optional<SessionFrame> whole = assembler.Add(std::move(*frame));
    if (assembler.Dropped() != dropped) {
      counters.brokenParts += assembler.Dropped() - dropped;
      if (role == Role::Observer) NeedResync("parts of a message were lost");
    }
    if (!whole) return std::nullopt;
    std::optional<ControlRecord> record;
    if (whole->kind == FrameKind::Control) {
      record = DecodeControl(whole->payload, why);
      if (!record) {
        ++counters.malformed;
        return std::nullopt;
      }
    }
    return std::make_pair(std::move(*whole), std::move(record));
  }

  void OnFrame(const std::string& iData) {
    auto received = Receive(iData);
    if (!received) return;
    if (role == Role::Leader)
      OnObserverFrame(received->first, received->second);
    else
      OnLeaderFrame(received->first, received->second);
  }

  // The timers are checked even when nothing ran within iWait, so a caller that keeps pumping also
  // gets its retries and time limits.
  bool Pump(std::chrono::milliseconds iWait) {
    const bool ran = runLoop.RunOne(iWait);
    Tick();
    return ran;
  }

  void Tick() {
    if (!connection) return;
    // Signs of life may be waiting behind a long action: silence is judged
    // only once everything that arrived has been seen.
    const bool backlog = runLoop.Pending() > 0;
    const Clock::time_point now = Clock::now();
    if (role == Role::Leader) {
      if (!connected || backlog) return;
      for (Member& member : members)
        if (!member.gone && now - member.lastSeen > settings.silence) {
          member.gone = true;
          Note(member.name + " has left the co-review (silent for " +
               std::to_string(settings.silence.count()) + " ms)");
        }
      return;
    }
    if (closed || !connected) return;
    // A hello or a request for resynchronization may be lost on the way, so each is repeated after
    // the retry interval until it is answered.
    if (!welcomed && now - helloSent > settings.retry) SayHello();
    if (resyncing && now - resyncAsked > settings.retry) AskResync(resyncWhy);
    // Silence counts only once the leader has been heard, so an observer may start first and go on
    // saying hello until a leader appears.
    if (!backlog && heardLeader && now - leaderSeen > settings.leaderSilence) {
      closed = true;
      Note("the leader has left: the session is over");
    }
  }

  // --- leader --------------------------------------------------------------

  Member* FindMember(std::string_view iName) {
    // The pointer stays good until a member is added, as the vector may then move its entries.
    // Members that are gone are found too, so callers must look at gone themselves.
    for (Member& member : members)
      if (member.name == iName) return &member;
    return nullptr;
  }

  void OnObserverFrame(const SessionFrame& iFrame, const std::optional<ControlRecord>& iRecord) {
    // Observers' messages are never carried.
    if (!iRecord) {
      ++counters.foreign;
      return;
    }
    const ControlRecord& record = *iRecord;
    if (record.type == ControlType::Hello) {
      OnHello(iFrame.sender, record);
      return;
    }
    // The client id must match as well as the name: a former holder of a name that another client
    // has taken since is not mistaken for the present one.
    Member* member = FindMember(iFrame.sender);
    if (!member || member->client != record.client) {
      // A sign of life before its hello was answered claims nothing.
      if (record.type != ControlType::Alive) ++counters.foreign;
      return;
    }
    member->lastSeen = Clock::now();
    if (member->gone && record.type != ControlType::Bye) {
      // Taken for gone while it was only slow: it takes part again, brought
      // in step in case it missed something meanwhile.
      member->gone = false;
      Note(member->name + " is back in the co-review");
      if (record.type != ControlType::ResyncAsk) {
        Resync(*member);
        return;
      }
    }
    switch (record.type) {
      case ControlType::ResyncAsk:
        ++counters.resyncs;
        Note(member->name + " asks for a resynchronization: " + record.text);
        Resync(*member);
        break;
      case ControlType::Answer:
        // The token keeps out answers to an earlier request, and erasing from waiting succeeds
        // only once, so a repeated answer changes nothing.
        if (ask && ask->token == record.token && std::erase(ask->waiting, member->name) > 0)
          ask->answers[member->name] = record.text;
        break;
      case ControlType::Bye:
        if (!member->gone) Event(member->name + " has left the co-review");
        member->gone = true;
        break;
      default:
        break;
    }
  }

  void OnHello(const std::string& iSender, const ControlRecord& iHello) {
    std::string name = iHello.name;
    if (name.empty()) {
      // Observers are numbered as they come, after every name used so far.
      int highest = 0;
      for (const Member& member : members)
        if (member.name.rfind("observer", 0) == 0) {
          // After "observer1" and "observer3" the next is "observer4"; a name such as "observerA"
          // is passed over. Fewer than nine digits keep stoi within the range of int.
          const std::string digits = member.name.substr(8);
          if (!digits.empty() && digits.size() < 9 &&
              std::all_of(digits.begin(), digits.end(),
                          [](char c) { return c >= '0' && c <= '9'; }))
            highest = std::max(highest, std::stoi(digits));
        }
      name = "observer" + std::to_string(highest + 1);
    } else if (iSender != name) {
      // Sender uses the observer's name once it has one, so a hello that claims another name than
      // its sender's is not accepted.
      ++counters.foreign;
      return;
    }
    if (const std::string problem = ParticipantNameProblem(name); !problem.empty()) {
      Refuse(iHello.client, problem);
      return;
    }
    Member* member = FindMember(name);
    // A name is taken only while its holder is present: the same client may ask for it again, and
    // a newcomer may have the name of a member that is gone.
    if (member && !member->gone && member->client != iHello.client) {
      Refuse(iHello.client, "the name '" + name + "' is taken in this co-review");
      return;
    }
    const bool again = member && !member->gone && member->client == iHello.client;
    if (!member) {
      members.push_back({name, iHello.client, Clock::now(), false});
      member = &members.back();
    }
    member->client = iHello.client;
    member->gone = false;
    member->lastSeen = Clock::now();
    ControlRecord welcome = Record(ControlType::Welcome);
    welcome.client = iHello.client;
    welcome.name = name;
    welcome.active = active;
    if (active) welcome.windows = ToRecords(rules::SharedWindowsOf(self));
    if (setupProvider) welcome.text = setupProvider();
    // The welcome goes out before the forced synchronization, because an observer ignores
    // messengers' messages until it is welcomed.
    PublishControl(welcome);
    if (!again) Event(name + " takes part in the co-review");
    if (!active) return;
    if (again) {
      // The first welcome may have been lost: this observer only.
      Directed(name, [this] { rules::ForceSynchro(self, *messengers); });
    } else {
      // As a joiner is brought in step in one process: every observer.
      rules::ForceSynchro(self, *messengers);
    }
  }

  // Addressed by client id, since the refused name may belong to another observer.
  void Refuse(const std::string& iClient, const std::string& iWhy) {
    ControlRecord refuse = Record(ControlType::Refuse);
    refuse.client = iClient;
    refuse.text = iWhy;
    PublishControl(refuse);
  }

  template <class Body>
  void Directed(const std::string& iName, Body&& iBody) {
    // Brackets what iBody publishes between Only and All, so that the other observers skip it. It
    // still travels on the shared subject, and they go on counting its numbers.
    ControlRecord only = Record(ControlType::Only);
    only.to = iName;
    PublishControl(only);
    iBody();
    PublishControl(Record(ControlType::All));
  }

  void Resync(Member& iMember) {
    // The Resync record must come first: it gives the observer its new starting number and the
    // list of windows. The directed synchronization after it then follows on from that number.
    ControlRecord resync = Record(ControlType::Resync);
    resync.to = iMember.name;
    resync.active = active;
    if (active) resync.windows = ToRecords(rules::SharedWindowsOf(self));
    PublishControl(resync);
    if (active) Directed(iMember.name, [this] { rules::ForceSynchro(self, *messengers); });
    // A request that it may have dropped meanwhile comes again.
    if (ask &&
        std::find(ask->waiting.begin(), ask->waiting.end(), iMember.name) != ask->waiting.end())
      SendRequest(iMember.name);
  }

  void SendRequest(const std::string& iTo) {
    ControlRecord request = Record(ControlType::Request);
    request.to = iTo;
    request.token = ask->token;
    request.text = ask->body;
    PublishControl(request);
  }

  void Start() {
    if (active) return;
    active = true;
    VELIICoReview* coReview = rules::NewCoReview(settings.session);
    self.SetCoReview(coReview);
    // This reference is given up only after the participant has been handed the co-review.
    coReview->Release();
    // Observers start before anything the leader's messengers send.
    PublishControl(Record(ControlType::Start));
    pendingLeaderCallbacks = rules::StartLeader(self, *messengers);
  }

  void End() {
    if (!active) return;
    // EndLeader runs while active is still true, so that what it sends is carried, and before the
    // End record, on which observers leave the co-review.
    rules::EndLeader(self, *messengers);
    PublishControl(Record(ControlType::End));
    rules::EndParticipant(self);
    active = false;
    pendingLeaderCallbacks.clear();
  }

  void Sync() {
    if (active) rules::ForceSynchro(self, *messengers);
  }

  void Act(const std::function<void()>& iAction) {
    CurrentParticipantScope scope(&self);
    // The leader callbacks left over from StartLeader are tried again only when the action has
    // changed the current window.
    VELFrmWindow* before = self.Layout().GetCurrentWindow();
    iAction();
    if (role == Role::Leader && active && self.Layout().GetCurrentWindow() != before)
      rules::RetryLeaderCallbacks(self, *messengers, pendingLeaderCallbacks);
    self.CollectGarbage();
  }

  std::vector<std::string> Observers() const {
    std::vector<std::string> names;
    for (const Member& member : members)
      if (!member.gone) names.push_back(member.name);
    return names;
  }

  std::map<std::string, std::string> Ask(const std::string& iTo, const std::string& iBody) {
    // Blocks until each observer asked has answered or is gone, pumping the run loop meanwhile so
    // that answers and timers are handled. With iTo empty it asks those present; a name that is
    // unknown or gone gives an empty map at once. An observer that leaves without answering has no
    // entry in the result.
    if (role != Role::Leader) throw std::logic_error("only the leader asks");
    if (ask) throw std::logic_error("one request at a time");
    ask.emplace();
    ask->token = ++token;
    ask->body = iBody;
    ask->waiting = iTo.empty() ? Observers() : std::vector<std::string>{iTo};
    if (!iTo.empty() && (!FindMember(iTo) || FindMember(iTo)->gone)) ask->waiting.clear();
    ask->sent = ask->started = Clock::now();
    // An empty addressee reaches every observer with one request; the retries below go by name, to
    // those still waiting.
    if (!ask->waiting.empty()) SendRequest(iTo);
    while (!ask->waiting.empty()) {
      Pump(20ms);
      // Pump may have marked members as gone, through Tick or a farewell; without this the loop
      // would wait for them until answerLimit.
      std::erase_if(ask->waiting, [this](const std::string& iName) {
        const Member* member = FindMember(iName);
        return !member || member->gone;
      });
      const Clock::time_point now = Clock::now();
      // Measured from started, so the retries, which move sent, do not prolong the wait.
      // FindMember cannot give null in the loop below, because unknown names were erased just
      // before.
      if (now - ask->started > settings.answerLimit) {
        for (const std::string& name : ask->waiting) {
          FindMember(name)->gone = true;
          Note(name + " has left the co-review (no answer in " +
               std::to_string(settings.answerLimit.count()) + " ms)");
        }
        ask->waiting.clear();
      } else if (connected && now - ask->sent > settings.retry) {
        ask->sent = now;
        for (const std::string& name : ask->waiting) SendRequest(name);
      }
    }
    std::map<std::string, std::string> answers = std::move(ask->answers);
    ask.reset();
    return answers;
  }

  std::vector<std::string> WaitForObservers(const std::vector<std::string>& iNames,
                                            std::chrono::milliseconds iLimit) {
    // Gives the names still absent, so an empty result means that all are there. With a limit of 0
    // it looks without pumping. The members are looked up anew each time, as Pump may change them.
    const Clock::time_point deadline = Clock::now() + iLimit;
    const auto missing = [&] {
      std::vector<std::string> names;
      for (const std::string& name : iNames)
        if (const Member* member = FindMember(name); !member || member->gone) names.push_back(name);
      return names;
    };
    while (!missing().empty() && Clock::now() < deadline) Pump(20ms);
    return missing();
  }

  // --- observer ------------------------------------------------------------

  void SayHello() {
    helloSent = Clock::now();
    ControlRecord hello = Record(ControlType::Hello);
    hello.client = client;
    hello.name = self.Name();
    PublishControl(hello);
  }

  // Starts ignoring the leader's messages without asking yet, as there is no connection to ask
  // through. Clearing resyncAsked makes the request after reconnecting count as a new
  // resynchronization.
  void BeginResync() {
    if (resyncing) return;
    resyncing = true;
    resyncAsked = Clock::time_point();
  }

  // Does nothing while a resynchronization is under way, so a burst of gaps causes one request;
  // Tick repeats it if no answer comes.
  void NeedResync(const std::string& iWhy) {
    if (!welcomed || resyncing) return;
    resyncing = true;
    AskResync(iWhy);
  }

  void AskResync(const std::string& iWhy) {
    if (!resyncing) resyncing = true;
    // resyncAsked is cleared when a resynchronization ends, so the first request of each is
    // counted and its retries are not.
    if (resyncAsked == Clock::time_point()) ++counters.resyncs;
    resyncWhy = iWhy;
    resyncAsked = Clock::now();
    ControlRecord ask_ = Record(ControlType::ResyncAsk);
    ask_.client = client;
    ask_.text = iWhy;
    PublishControl(ask_);
  }

  // The order of the tests matters: a new leader first, then signs of life, which have no number,
  // then closing, the welcome and resynchronization, and only then the numbering. With last at 7
  // within an epoch, number 8 is applied, 7 is stale, and 9 is a gap that asks for a
  // resynchronization.
  void OnLeaderFrame(const SessionFrame& iFrame, const std::optional<ControlRecord>& iRecord) {
    heardLeader = true;
    leaderSeen = Clock::now();
    const bool alive = iRecord && iRecord->type == ControlType::Alive;
    // Compared only once welcomed: before that last is 0, whose epoch matches no leader, and each
    // message would look like a new one.
    if (welcomed && (alive ? iRecord->token : EpochOf(iFrame.sequence)) != EpochOf(last)) {
      NewLeader();
      return;
    }
    if (alive) return;
    if (iRecord && iRecord->type == ControlType::Close) {
      closed = true;
      Event("the leader has closed the session");
      return;
    }
    if (!welcomed) {
      // Nothing of the co-review applies before the welcome.
      if (iRecord && iRecord->client == client) {
        if (iRecord->type == ControlType::Welcome) Welcome(iFrame, *iRecord);
        if (iRecord->type == ControlType::Refuse) {
          refusal = iRecord->text;
          closed = true;
        }
      }
      return;
    }
    // The state to come back in step from sets the sequence anew, whatever
    // came before it.
    if (resyncing) {
      if (iRecord && iRecord->type == ControlType::Resync && iRecord->to == self.Name()) {
        last = iFrame.sequence;
        Resynced(*iRecord);
      }
      last = std::max(last, iFrame.sequence);
      return;
    }
    if (iFrame.sequence <= last) {
      ++counters.stale;
      return;
    }
    if (iFrame.sequence != last + 1) {
      ++counters.gaps;
      last = iFrame.sequence;
      NeedResync("a gap in the leader's sequence");
      return;
    }
    // Advanced before the skip test: messages meant for another observer are numbered too, and
    // leaving them out would look like a gap after All.
    last = iFrame.sequence;
    // Looked for even while skipping, or the observer would never come out of it.
    if (iRecord && iRecord->type == ControlType::All) {
      skipping = false;
      return;
    }
    if (skipping) return;
    if (iRecord && iRecord->type == ControlType::Only) {
      skipping = iRecord->to != self.Name();
      return;
    }
    if (!iRecord) {
      Receive(iFrame.messenger, iFrame.payload);
      return;
    }
    Apply(*iRecord);
  }

  // The leader of this session started again: what the one before left is
  // over, and this observer takes part anew.
  void NewLeader() {
    Note("the leader started again: taking part anew");
    // Ends the co-review left from the former leader while it is still held here; the new welcome
    // then starts a fresh one if the new leader is active.
    EndHere();
    welcomed = false;
    resyncing = false;
    skipping = false;
    resyncAsked = Clock::time_point();
    last = 0;
    // A new leader counts its requests from 1 again, so an older, higher token kept here would
    // make its first requests look outdated.
    answeredToken = 0;
    answer.clear();
    SayHello();
  }

  void Welcome(const SessionFrame& iFrame, const ControlRecord& iWelcome) {
    welcomed = true;
    last = iFrame.sequence;
    // The name must be set before MakeAlive, so that signs of life go out under it. The leader
    // looks members up by that name and would not recognize the former "client-" sender.
    self.SetName(iWelcome.name);
    MakeAlive();
    if (setupHandler) setupHandler(iWelcome.text);
    // With no co-review running yet, a later Start record does the rest.
    if (!iWelcome.active) return;
    StartHere();
    rules::OpenForJoin(self, FromRecords(iWelcome.windows));
    self.CollectGarbage();
  }

  void StartHere() {
    // A Start record, a welcome and a resynchronization all lead here; an observer already taking
    // part is left as it is instead of being started twice.
    if (self.CoReview()) return;
    VELIICoReview* coReview = rules::NewCoReview(settings.session);
    self.SetCoReview(coReview);
    coReview->Release();
    rules::StartObserver(self);
  }

  void EndHere() {
    if (!self.CoReview()) return;
    rules::EndParticipant(self);
  }

  void Resynced(const ControlRecord& iResync) {
    resyncing = false;
    skipping = false;
    resyncAsked = Clock::time_point();
    // The co-review may have ended while this observer was out of step; it then ends here too, and
    // no windows are compared.
    if (!iResync.active) {
      EndHere();
      return;
    }
    StartHere();
    // The shared windows it may have missed, opened or closed meanwhile; the
    // forced synchronization that follows brings the rest.
    CurrentParticipantScope scope(&self);
    std::vector<int> ids;
    // If the leader lists windows 3 and 5 and this observer has 3, 4 and one with id -1, then 5 is
    // opened, 4 is closed below, and the one with the negative id is left alone.
    for (const WindowRecord& window : iResync.windows) {
      ids.push_back(window.id);
      bool found = false;
      for (VELFrmWindow* local : self.Layout().GetWindowList(0, 0))
        found = found || rules::WindowIdOf(local) == window.id;
      if (found) continue;
      self.nextWindowCollaborated = true;
      VELFrmWindow* opened =
          self.Layout().OpenWindow(self.LoadDocument(window.document), window.name);
      rules::SetWindowIdOf(opened, window.id);
    }
    for (VELFrmWindow* local : self.Layout().GetWindowList(0, 0)) {
      const int id = rules::WindowIdOf(local);
      if (id >= 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
        self.Layout().CloseWindow(local);
    }
    self.CollectGarbage();
  }

  void Receive(const std::string& iMessenger, const std::string& iBytes) {
    CurrentParticipantScope scope(&self);
    // A message for a messenger that is not found is dropped. Its number was already accepted, so
    // this causes no gap and no resynchronization.
    if (VELIcoMessenger* receiver = messengers->Find(iMessenger)) {
      ++self.Record().messagesReceived;
      receiver->ReceiveMessage(iBytes.data(), static_cast<int>(iBytes.size()));
    }
    self.CollectGarbage();
  }

  void Apply(const ControlRecord& iRecord) {
    switch (iRecord.type) {
      case ControlType::Start:
        StartHere();
        break;
      case ControlType::End:
        EndHere();
        break;
      case ControlType::Share:
        for (const WindowRecord& window : iRecord.windows)
          rules::OpenShared(self, window.document, window.name);
        break;
      case ControlType::Request:
        if (iRecord.to.empty() || iRecord.to == self.Name()) Answer(iRecord);
        break;
      default:
        break;
    }
  }

  void Answer(const ControlRecord& iRequest) {
    // A request repeated because its answer was late or lost gets the stored answer again, without
    // running the handler twice; a token older than the last is ignored. If the handler throws, an
    // empty answer is still sent, so that the leader does not wait for one until its limit.
    if (iRequest.token < answeredToken) return;
    if (iRequest.token > answeredToken) {
      answeredToken = iRequest.token;
      try {
        answer = requestHandler ? requestHandler(iRequest.text) : std::string();
      } catch (const std::exception& error) {
        answer.clear();
        Note(std::string("a request failed: ") + error.what());
      }
    }
    ControlRecord reply = Record(ControlType::Answer);
    reply.client = client;
    reply.token = iRequest.token;
    reply.text = answer;
    PublishControl(reply);
  }

  Participant& self;
  Role role;
  DistributedSettings settings;
  RunLoop& runLoop;
  FrameAssembler assembler;
  std::string client;
  std::unique_ptr<NatsClient> connection;
  std::unique_ptr<MessengerSet> messengers;
  SessionCounters counters;
  NoteListener noteListener;
  // True from the start, as Connect throws when no connection is made; only the events change it
  // later.
  bool connected = true;
  bool active = false;
  // The last number this side has published. Observers number their messages too, but
  // OnObserverFrame does not check the order.
  std::uint64_t sequence = 0;

  std::thread beat;
  std::mutex beatMutex;
  std::condition_variable beatStop;
  bool stopping = false;
  // Guarded by beatMutex, like stopping, because the heartbeat thread reads both.
  std::string aliveBytes;

  // Leader.
  std::vector<Member> members;
  std::vector<std::string> pendingLeaderCallbacks;
  SetupProvider setupProvider;
  std::uint64_t token = 0;
  std::optional<PendingAsk> ask;

  // Observer.
  RequestHandler requestHandler;
  SetupHandler setupHandler;
  bool welcomed = false;
  bool closed = false;
  std::string refusal;
  // The number of the leader's last message taken in, epoch included; 0 until the welcome sets it.
  std::uint64_t last = 0;
  bool resyncing = false;
  // True from an Only meant for another observer until the next All.
  bool skipping = false;
  std::string resyncWhy;
  Clock::time_point resyncAsked;
  Clock::time_point helloSent;
  bool heardLeader = false;
  Clock::time_point leaderSeen;
  std::uint64_t answeredToken = 0;
  std::string answer;
};

DistributedCoReview::DistributedCoReview(Participant& iSelf, Role iRole,
                                         DistributedSettings iSettings, RunLoop& iRunLoop)
    : _impl(std::make_shared<Impl>(iSelf, iRole, std::move(iSettings), iRunLoop)) {
  // The destructor does not run when a constructor throws, so whatever Connect had set up by then,
  // such as the outbox, the listener or the connection, is taken down here.
  try {
    _impl->Connect();
  } catch (...) {
    _impl->Stop();
    throw;
  }
}

DistributedCoReview::~DistributedCoReview() {
  _impl->Stop();
}

Role DistributedCoReview::GetRole() const {
  return _impl->role;
}
Participant& DistributedCoReview::Self() const {
  return _impl->self;
}
MessengerSet& DistributedCoReview::Messengers() const {
  return *_impl->messengers;
}
bool DistributedCoReview::Active() const {
  // The active field follows Start and End on the leader; an observer goes by the co-review that
  // its participant holds.
  return _impl->role == Role::Leader ? _impl->active : _impl->self.CoReview() != nullptr;
}
const SessionCounters& DistributedCoReview::Counters() const {
  return _impl->counters;
}
// Notes are not kept, so those raised before a listener is set do not reach it.
void DistributedCoReview::SetNoteListener(NoteListener iListener) {
  _impl->noteListener = std::move(iListener);
}
void DistributedCoReview::Act(const std::function<void()>& iAction) {
  _impl->Act(iAction);
}
bool DistributedCoReview::Pump(std::chrono::milliseconds iWait) {
  return _impl->Pump(iWait);
}

void DistributedCoReview::Start() {
  _impl->Start();
}
void DistributedCoReview::End() {
  _impl->End();
}
void DistributedCoReview::Sync() {
  _impl->Sync();
}
// The provider runs for each hello that is accepted, and its text travels in the welcome to the
// observer's setup handler.
void DistributedCoReview::SetSetupProvider(SetupProvider iProvider) {
  _impl->setupProvider = std::move(iProvider);
}
std::vector<std::string> DistributedCoReview::Observers() const {
  return _impl->Observers();
}
std::vector<std::string> DistributedCoReview::WaitForObservers(
    const std::vector<std::string>& iNames, std::chrono::milliseconds iLimit) {
  return _impl->WaitForObservers(iNames, iLimit);
}
std::map<std::string, std::string> DistributedCoReview::Ask(const std::string& iTo,
                                                            const std::string& iBody) {
  return _impl->Ask(iTo, iBody);
}

void DistributedCoReview::SetRequestHandler(RequestHandler iHandler) {
  _impl->requestHandler = std::move(iHandler);
}
// To see the setup text, the handler must be set before the welcome is handled. It runs before the
// welcome's windows are opened, and again when the leader has started anew.
void DistributedCoReview::SetSetupHandler(SetupHandler iHandler) {
  _impl->setupHandler = std::move(iHandler);
}
bool DistributedCoReview::Welcomed() const {
  return _impl->welcomed;
}
bool DistributedCoReview::Closed() const {
  return _impl->closed;
}
// Filled from the leader's refusal, in which case Closed is true as well; a session that ends
// otherwise leaves it unchanged.
const std::string& DistributedCoReview::Refusal() const {
  return _impl->refusal;
}

}  // namespace vel
