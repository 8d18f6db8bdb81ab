// What the tests of the session service against a real server share: a
// leader and observers, each with its own connection (here in one process and
// one run loop), the session's invite (its secret and the leader's key),
// frames signed as the leader's would be, what the leader says and how it
// sees each observer, and checks that every observer shows what the leader
// shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "NatsServer.h"
#include "support/FrameFixture.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Settings.h"
#include "vel/nats/LeaderSession.h"
#include "vel/nats/ObserverSession.h"
#include "vel/service/Invite.h"
#include "vel/service/SessionFrame.h"

namespace vel::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The frames that the bytes of one message on the leader's subject hold:
// one, or those of a batch; none when they do not decode.
inline std::vector<SessionFrame> FramesOf(std::string_view iBytes) {
  Expected<SessionFrame> frame = DecodeFrame(iBytes);
  if (!frame) return {};
  if (frame->kind != FrameKind::Batch) return {*frame};
  Expected<std::vector<SessionFrame>> entries = Unbatch(*frame);
  return entries ? *entries : std::vector<SessionFrame>();
}

// A frame of the session as whoever speaks in it makes one: part iPart of
// iParts.
inline SessionFrame FrameOf(FrameKind iKind, const std::string& iSession,
                            const std::string& iSender, std::uint64_t iEpoch,
                            std::uint64_t iSequence, std::string iMessenger = "",
                            std::string iPayload = "", std::uint32_t iPart = 0,
                            std::uint32_t iParts = 1) {
  SessionFrame frame;
  frame.kind = iKind;
  frame.coReview = iSession;
  frame.sender = iSender;
  frame.epoch = iEpoch;
  frame.sequence = iSequence;
  frame.part = iPart;
  frame.parts = iParts;
  frame.messenger = std::move(iMessenger);
  frame.payload = std::move(iPayload);
  return frame;
}

// The same sealed with iSeal, as whoever holds that key would send it.
inline std::string SealedFrame(FrameKind iKind, const std::string& iSession,
                               const std::string& iSender, std::uint64_t iEpoch,
                               std::uint64_t iSequence, std::string iMessenger,
                               std::string iPayload, const FrameSeal& iSeal,
                               std::uint32_t iPart = 0, std::uint32_t iParts = 1) {
  return EncodeFrame(FrameOf(iKind, iSession, iSender, iEpoch, iSequence, std::move(iMessenger),
                             std::move(iPayload), iPart, iParts),
                     iSeal);
}

// The scope object lives until the function returns, so the whole walk over the set happens within
// it. The order is the set's own, which makes a comparison of two selections a comparison of order
// too. Without a current window the result is empty.
inline std::vector<std::string> Selection(Participant& iParticipant) {
  CurrentParticipantScope scope(&iParticipant);
  std::vector<std::string> selection;
  VELFrmWindow* window = iParticipant.Layout().GetCurrentWindow();
  if (!window) return selection;
  VELCSO* set = window->GetEditor().GetCSO();
  set->InitElementList();
  // NextElement ends the walk with null. The cast is unchecked and relies on the set holding path
  // elements, as Select puts there.
  for (VELBaseUnknown* member; (member = set->NextElement());)
    selection.push_back(static_cast<VELPathElement*>(member)->Identifier());
  return selection;
}

// No current window reads as "", so two participants without one compare equal.
inline std::string CurrentWindow(Participant& iParticipant) {
  VELFrmWindow* window = iParticipant.Layout().GetCurrentWindow();
  return window ? window->GetName() : "";
}

// The id tells windows of one name apart: "Bracket" with id 1 becomes "Bracket#1". The list keeps
// the layout's order.
inline std::vector<std::string> Windows(Participant& iParticipant) {
  std::vector<std::string> names;
  for (VELFrmWindow* window : iParticipant.Layout().GetWindowList(0, 0))
    names.push_back(window->GetName() + "#" + std::to_string(rules::WindowIdOf(window)));
  return names;
}

// The set comes from the current editor while iParticipant only resolves the identifiers, so both
// must belong to the same participant when this is called.
inline void Select(Participant& iParticipant, const std::vector<std::string>& iIdentifiers) {
  VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  // Just one call per selection passes 1: this one when there is nothing to add, otherwise the
  // last AddElement. For two identifiers the calls are Empty(0), AddElement(first, 0),
  // AddElement(second, 1).
  set->Empty(iIdentifiers.empty() ? 1 : 0);
  for (std::size_t i = 0; i < iIdentifiers.size(); ++i) {
    // The resolved entity is dereferenced at once, so each identifier must belong to something
    // open in iParticipant.
    auto* path =
        new VELPathElement(Document::ChainTo(*iParticipant.ResolveOpenEntity(iIdentifiers[i])));
    set->AddElement(path, i + 1 == iIdentifiers.size() ? 1 : 0);
    // Gives up the reference that came with new; path is not used after this.
    path->Release();
  }
}

class DistributedCoReviewTest : public ::testing::Test {
 protected:
  // The service holds a reference to the participant, so it is declared second and destroyed
  // first.
  template <class Session>
  struct Node {
    std::unique_ptr<Participant> participant;
    std::unique_ptr<Session> service;
  };
  using LeaderNode = Node<LeaderSession>;
  using ObserverNode = Node<ObserverSession>;

  static void SetUpTestSuite() {
    const vel::Status loaded = LoadModule("VELAfrCollab");
    ASSERT_TRUE(loaded) << loaded.Why();
    SetProjectActivationLevel(1);
  }

  explicit DistributedCoReviewTest(std::vector<std::string> iServerArguments = {})
      : server(std::move(iServerArguments)) {
    EXPECT_TRUE(library.LoadDirectory(ResourceDirectory() / "documents"));
  }

  void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

  // Observers go first, the latest first, and the leader's service last. Their participants stay
  // until the fixture itself is destroyed.
  void TearDown() override {
    for (auto it = observers.rbegin(); it != observers.rend(); ++it) it->service.reset();
    leader.service.reset();
  }

  DistributedSettings Settings(const std::string& iUser = "", const std::string& iPassword = "") {
    DistributedSettings settings;
    settings.nats.url = server.Url();
    settings.nats.user = iUser;
    settings.nats.password = iPassword;
    settings.session = "review-1";
    settings.secret = secret;
    settings.leaderKey = leaderKey.Public();
    settings.signing = leaderKey;
    settings.SetTimeout(1500ms);
    return settings;
  }
  // What an observer is handed to take part: no signing key.
  Invite SessionInvite() const { return {"review-1", secret, leaderKey.Public()}; }

  // Each leader started with the key is the next epoch, as the leader's key
  // file counts them.
  void AddLeader(DistributedSettings iSettings) {
    if (iSettings.epoch == 0) iSettings.epoch = ++leaderStarts;
    leader.participant = std::make_unique<Participant>("leader", library);
    leader.participant->Record().recordSentMessages = true;
    leader.service = Must(LeaderSession::Open(*leader.participant, std::move(iSettings), runLoop));
  }
  void AddLeader() { AddLeader(Settings()); }

  ObserverNode& AddObserver(const std::string& iName, DistributedSettings iSettings) {
    ObserverNode node;
    node.participant = std::make_unique<Participant>(iName, library);
    node.service = Must(ObserverSession::Open(*node.participant, std::move(iSettings), runLoop));
    observers.push_back(std::move(node));
    ObserverNode& added = observers.back();
    EXPECT_TRUE(RunUntil([&] { return added.service->Welcomed(); })) << iName;
    return added;
  }
  ObserverNode& AddObserver(const std::string& iName) { return AddObserver(iName, Settings()); }

  // The condition is asked before each turn of the loop, so one that already holds runs nothing.
  // It is called many times and must bear that.
  template <class Condition>
  bool RunUntil(Condition&& iCondition, std::chrono::milliseconds iLimit = 10s) {
    const auto deadline = Clock::now() + iLimit;
    while (!iCondition() && Clock::now() < deadline) runLoop.RunOne(10ms);
    // Asked once more, so that what came true in the last turn before the deadline still counts.
    return iCondition();
  }

  // Every observer has applied everything the leader sent so far.
  void Settle() {
    bool settled = false;
    leader.service->Ask("", "settle", [&](const LeaderSession::Answers&) { settled = true; });
    // A failure here ends Settle alone; the function that called it goes on.
    ASSERT_TRUE(RunUntil([&] { return settled; }, 150s));
  }

  void LeaderDoes(const std::function<void()>& iAction) {
    leader.service->Act(iAction);
    Settle();
  }

  void Open(const std::string& iDocument, bool iShared = true) {
    LeaderDoes([&] {
      leader.participant->nextWindowCollaborated = iShared;
      leader.participant->Layout().OpenWindow(*leader.participant->LoadDocument(iDocument));
    });
  }

  // Compares without waiting, so call it once things have settled. With no observers it checks
  // nothing.
  void ExpectInStep() {
    for (ObserverNode& observer : observers) {
      const std::string& name = observer.participant->Name();
      EXPECT_EQ(CurrentWindow(*observer.participant), CurrentWindow(*leader.participant)) << name;
      EXPECT_EQ(Windows(*observer.participant), Windows(*leader.participant)) << name;
      EXPECT_EQ(Selection(*observer.participant), Selection(*leader.participant)) << name;
    }
  }

  // A connection of the test's own, as anyone with access to the server has.
  std::unique_ptr<NatsClient> Intruder(const std::string& iUser = "",
                                       const std::string& iPassword = "") {
    // These settings carry neither the session's name nor its secret, just what the server itself
    // asks for.
    NatsSettings settings;
    settings.url = server.Url();
    settings.user = iUser;
    settings.password = iPassword;
    auto client = NatsClient::Connect(settings, runLoop);
    EXPECT_TRUE(client) << client.GetStatus().Why();
    // Null after a failed connection, so the caller has to look before using it.
    return client ? std::move(*client) : nullptr;
  }

  // A frame as the leader would send it: signed with the leader's key (as
  // only the leader can), or sealed with another.
  std::string LeaderFrame(std::uint64_t iEpoch, std::uint64_t iSequence,
                          const std::string& iMessenger, const std::string& iPayload,
                          const std::string& iSender = "leader",
                          const std::string& iSession = "review-1") {
    return LeaderFrame(iEpoch, iSequence, iMessenger, iPayload, iSender, iSession,
                       FrameSeal(std::make_shared<const SigningKey>(leaderKey)));
  }
  static std::string LeaderFrame(std::uint64_t iEpoch, std::uint64_t iSequence,
                                 const std::string& iMessenger, const std::string& iPayload,
                                 const std::string& iSender, const std::string& iSession,
                                 const FrameSeal& iSeal) {
    return SealedFrame(FrameKind::Message, iSession, iSender, iEpoch, iSequence, iMessenger,
                       iPayload, iSeal);
  }

  // The selection message that the leader sent last, to replay it forged.
  std::string LastSelectionMessage() {
    // Searched from the newest backwards; "" when no selection has been sent.
    for (auto it = leader.participant->Record().sent.rbegin();
         it != leader.participant->Record().sent.rend(); ++it)
      if (it->messenger == "VELAfrCollabSelection") return it->bytes;
    return "";
  }

  // The leader's notes from now on, in leaderNotes.
  void HearLeader() {
    // Needs AddLeader first. The listener captures this fixture, and TearDown lets go of the
    // leader's service while leaderNotes still exists.
    leader.service->SetNoteListener(
        [this](SessionNote, const std::string& iLine) { leaderNotes.push_back(iLine); });
  }
  bool LeaderSaid(const std::string& iText) const {
    // Any note heard so far counts, so one from an earlier step of the test with the same text
    // matches too.
    for (const std::string& note : leaderNotes)
      if (note.find(iText) != std::string::npos) return true;
    return false;
  }

  // How the leader sees an observer now.
  std::optional<Standing> StandingOf(const std::string& iName) const {
    // An unknown name gives nullopt, which is different from an observer known to have left.
    for (const LeaderSession::MemberPresence& member : leader.service->Presence())
      if (member.name == iName) return member.standing;
    return std::nullopt;
  }

  NatsServer server;
  SessionSecret secret = Must(SessionSecret::Generate());
  SigningKey leaderKey = Must(SigningKey::Generate());
  std::uint64_t leaderStarts = 0;
  DocumentLibrary library;
  RunLoop runLoop;
  LeaderNode leader;
  std::deque<ObserverNode> observers;  // references stay valid as observers come
  std::vector<std::string> leaderNotes;
};

}  // namespace vel::testing
