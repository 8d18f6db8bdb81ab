// An observer of a co-review in a web page: the frame and the module of this
// build follow the leader through frames that the page's JavaScript carries
// (a NATS WebSocket client) and whose seals it checks and makes (WebCrypto:
// the leader's Ed25519 signature, the page's own MAC, its hellos' tags).
// Everything of a frame past its seal is read here, by the session's own
// rules: the codec, the leader's batches, its sequence, the windows it
// shares, the answers to its requests. Nothing here waits or keeps a timer:
// the page hands it each frame, each connection event and a tick now and
// then.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ObserverRequests.h"
#include "State.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/service/Seat.h"
#include "vel/service/SessionCounters.h"
#include "vel/service/SessionFrame.h"
#include "vel/service/SessionRules.h"

namespace coreview::web {

enum class NoteKind { Event, Fault, Progress };

// What the page does for the observer: what this side cannot do here.
class PageLink {
 public:
  virtual ~PageLink() = default;
  // Seals the frame (its body, without the seal) with the key agreed with
  // the leader and publishes it on the observers' subject, in this order.
  virtual void Send(const std::string& iBody) = 0;
  // Agrees a key with the leader of this public key; answers through Agreed.
  virtual void Agree(const std::string& iLeaderPublicKey) = 0;
  // Tags a hello (HMAC-SHA256 with the session's hello key over the frame
  // that will carry it, as it is without its tag); answers through
  // HelloTagged with the same ticket.
  virtual void TagHello(const std::string& iUntagged, int iTicket) = 0;
  virtual void Note(NoteKind iKind, const std::string& iLine) = 0;
  // What the frame did, in the lines an observer prints.
  virtual void Activity(const std::vector<std::string>& iLines) = 0;
};

class PageObserver {
 public:
  using Clock = std::chrono::steady_clock;

  // iPublicKey: the raw X25519 public key of the page's agreement key (its
  // private half never leaves WebCrypto). An empty name is given by the
  // leader. iTimeout: the leader's, by which a participant silent that long
  // has left (what its link says). Fails for a key of another size.
  static vel::Expected<std::unique_ptr<PageObserver>> Open(std::string iSession,
                                                           std::string iPublicKey,
                                                           std::string iName,
                                                           std::chrono::milliseconds iTimeout,
                                                           PageLink& iLink);
  PageObserver(const PageObserver&) = delete;
  PageObserver& operator=(const PageObserver&) = delete;
  ~PageObserver();

  // A frame from the leader's subject; iSigned: its last 64 bytes are the
  // leader's signature of the bytes before them (the invite's key checked it).
  void Receive(const std::string& iBytes, bool iSigned);
  // The key with the leader asked for is agreed (or the leader's key gives none).
  void Agreed(bool iAgreed);
  // The tag of the hello that TagHello asked for with that ticket.
  void HelloTagged(int iTicket, const std::string& iTag);
  void Disconnected();
  void Reconnected(const std::string& iServer);
  // Retries and the leader's silences; the page calls it when it can.
  void Tick();
  // Says it leaves.
  void Leave();

  // {"participants": [its state], "presence": ...}, as coreview observe --json.
  std::string StateJson();
  // What the page shows: the state, each open window's entity tree, the
  // commands its role refuses, the session's standing.
  std::string ViewJson();
  void SetFollowing(bool iFollowing);
  // Defines a document from its entity paths, read from a file whose
  // content has that digest (a model the leader made of it); bad input for
  // paths that make no document.
  vel::Status DefineDocument(const std::string& iName, const std::vector<std::string>& iPaths,
                             const std::string& iDigest);

  // The models that the frame just received needs before it is applied: a
  // JSON array of {document, digest, sha256, file}; the page defines their
  // documents (DefineDocument), or gives up on them, then Resumes.
  std::string PendingModels() const;
  void Resume();

  bool Welcomed() const { return _sequence.Welcomed(); }
  bool Closed() const { return _closed; }

 private:
  PageObserver(std::string iSession, std::string iPublicKey, std::string iName,
               std::chrono::milliseconds iTimeout, PageLink& iLink);
  // Takes the frames queued (a batch's, one after the other) until one waits for models.
  void Drain();
  // A whole frame, or a part of one, in the leader's sequence.
  void Take(vel::SessionFrame iFrame);
  void OnFrame(const vel::SessionFrame& iFrame, const std::optional<vel::ControlRecord>& iRecord);
  // Holds the frame when its windows name models of documents not defined here.
  bool HoldForModels(const vel::SessionFrame& iFrame, const vel::ControlRecord& iRecord);
  void Drop(long vel::SessionCounters::*iCounter, const std::string& iLine);
  // A control frame of this page's, with that sequence (0: a sign of life).
  vel::SessionFrame Frame(std::uint64_t iSequence) const;
  void Publish(const vel::ControlRecord& iRecord);
  // Answers the leader's sign of life: the last of its frames taken here.
  void SendAlive();
  vel::ControlRecord Hello() const;
  void SayHello();
  // Taken for gone by the leader, perhaps forgotten: it says hello again
  // (its key and client the same), at most once a retry.
  void Rejoin();
  // A welcome or refusal answers this page: its client, and its key, which
  // nobody else can have said hello with.
  bool ForThisPage(const vel::ControlRecord& iRecord) const;
  void HeardLeader();
  void LearnLeaderKey(const vel::ControlRecord& iAlive);
  void NeedResync(const std::string& iWhy);
  void AskResync(const std::string& iWhy);
  void NewLeader(std::uint64_t iEpoch);
  void Define(const std::vector<vel::WindowRecord>& iWindows);
  void Welcome(const vel::SessionFrame& iFrame, const vel::ControlRecord& iWelcome);
  // Welcomed again, having said hello again: in step from there.
  void WelcomedAgain(const vel::SessionFrame& iFrame, const vel::ControlRecord& iWelcome);
  void Resynced(const vel::ControlRecord& iResync);
  void Apply(const vel::ControlRecord& iRecord);
  bool CanOpen(const vel::WindowRecord& iWindow);
  void Answer(const vel::ControlRecord& iRequest);
  void StartHere();
  void EndHere();
  void End(std::string iEnding);
  // An action of the leader's script for this observer, as coreview observe
  // carries one out.
  vel::Expected<Outcome> Act(const Command& iCommand);
  ParticipantState State();
  PresenceState Presence() const;
  void Report();

  std::string _session;
  // The leader's timeout, and what follows from it as on the desktop.
  std::chrono::milliseconds _silence;
  std::chrono::milliseconds _retry;
  std::string _client;
  std::string _publicKey;
  PageLink& _link;
  vel::DocumentLibrary _library;
  vel::Participant _self;
  std::unique_ptr<vel::Seat> _seat;
  ObserverRequests _requests;
  vel::ObserverSequence _sequence;
  vel::AnswerMemo _answers;
  vel::FrameAssembler _assembler;
  vel::SessionCounters _counters;
  std::vector<std::pair<long vel::SessionCounters::*, Clock::time_point>> _dropsTold;

  // How this side's frames go: once the leader's key is known and a key
  // agreed with it; signs of life only once welcomed.
  std::optional<std::string> _leaderPublic;
  std::optional<std::string> _agreeing;
  bool _sealed = false;
  bool _signsOfLife = false;
  std::string _sender;
  std::uint64_t _sequenceOut;
  std::uint64_t _beats = 0;
  // The hello waiting for its tag: its ticket, and the sequence and epoch
  // of the frame it is tagged for.
  struct UntaggedHello {
    int ticket;
    std::uint64_t sequence;
    std::uint64_t epoch;
  };
  std::optional<UntaggedHello> _helloUntagged;
  int _helloTickets = 0;

  bool _connected = true;
  std::string _server;
  bool _closed = false;
  std::string _refusal;
  std::string _ending;
  std::vector<vel::RosterEntry> _roster;
  bool _leaderSilent = false;
  std::string _resyncWhy;
  std::uint64_t _lastResyncToken;
  Clock::time_point _resyncAsked;
  Clock::time_point _helloSent;
  // Since when it waits to be brought in step, and when it said hello again.
  std::optional<Clock::time_point> _holdingSince;
  std::optional<Clock::time_point> _rejoined;
  bool _heardLeader = false;
  Clock::time_point _leaderSeen;
  std::optional<ParticipantState> _last;
  // The frames of a batch not taken yet; a frame that waits for models, and
  // what it waits for.
  std::deque<vel::SessionFrame> _queue;
  std::optional<std::pair<vel::SessionFrame, vel::ControlRecord>> _held;
  std::vector<nlohmann::json> _pendingModels;
  std::set<std::string, std::less<>> _modelsAsked;  // by document: asked once
};

}  // namespace coreview::web
