// Floods of a session's subjects, through the programs themselves and a real
// nats-server: a client that holds no secret sends as fast as the server
// takes it. Each participant holds at most its bound of what it has not read
// yet, drops the rest unread and counts it, and the review ends as an
// undisturbed one does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DistributedFixture.h"
#include "RawNatsClient.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/Invite.h"
#include "vel/service/SessionFrame.h"
#include "vel/service/SessionRules.h"

namespace {

using coreview::testing::Json;
using coreview::testing::PromptedReviewTest;
using coreview::testing::Read;
using coreview::testing::WithoutCounts;
using coreview::testing::Write;
using vel::testing::RawNatsClient;

// The most a process has been resident, in MiB.
double PeakMiB(pid_t iProcess) {
  std::ifstream status("/proc/" + std::to_string(iProcess) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// A frame of iBytes from iSender of iSession, sealed with a key that is not
// the sender's: a message as the leader sends, signed (each costs the
// flooded a check of its signature), or a record to the leader.
std::string Forged(const std::string& iSession, const std::string& iSender, std::size_t iBytes) {
  const bool asLeader = iSender == vel::kLeaderName;
  vel::SessionFrame frame;
  frame.kind = asLeader ? vel::FrameKind::Message : vel::FrameKind::Control;
  frame.coReview = iSession;
  frame.sender = iSender;
  frame.epoch = 1;
  frame.sequence = 2;
  if (asLeader) frame.messenger = "VELAfrCollabSelection";
  const vel::FrameSeal guessed =
      asLeader ? vel::FrameSeal(std::make_shared<vel::SigningKey>(
                     vel::testing::Must(vel::SigningKey::Generate())))
               : vel::FrameSeal(vel::FrameKey{vel::testing::Must(vel::SecretKeyBytes::Random())});
  const std::size_t bare = vel::EncodeFrame(frame, guessed).size();
  frame.payload.assign(iBytes > bare ? iBytes - bare : 0, 'x');
  return vel::EncodeFrame(frame, guessed);
}

// Who floods whom: frames claiming the leader go to the observers, frames of
// an invented observer to the leader.
struct Flood {
  const char* name;
  const char* sender;
  const char* flooded;      // the participant whose memory is watched
  std::size_t participant;  // its place in the leader's state
  const char* dropAs;       // how it counts what it read
  double mostMiB;           // what it may grow by
};

void PrintTo(const Flood& iFlood, std::ostream* oStream) {
  *oStream << iFlood.name;
}

class FloodTest : public PromptedReviewTest, public ::testing::WithParamInterface<Flood> {
 protected:
  // The state that the same commands leave without a flood.
  Json Undisturbed(const std::string& iScript) {
    Write(folder / "undisturbed.review", iScript);
    EXPECT_EQ(Run("run undisturbed.review --observers 2 --json undisturbed.json").status, 0);
    return WithoutCounts(Json::parse(Read(folder / "undisturbed.json")));
  }
};

// Eight times what a participant holds unread by default (131,072 frames),
// 140 bytes each, from four clients at once, in a second or two: more than a
// participant reads meanwhile.
TEST_P(FloodTest, LeavesTheFloodedBoundedAndTheReviewAsAnUndisturbedOne) {
  // What a flood costs is its subject here: a sanitizer's memory and its
  // slowness (a flooded observer then takes longer than a request may wait
  // for its answer) would make it another test. The session's own flood test
  // runs under them.
  if (coreview::testing::kSanitized) GTEST_SKIP() << "a flood's cost is no sanitizer's";
  constexpr long kPerClient = 2 << 17;
  constexpr long kFrames = 4 * kPerClient;
  const Flood& flood = GetParam();
  const pid_t leader = Lead(Session("flood"));
  const pid_t first = StartTyped(
      {"observe", "--name", "observer1", "--json", "observer1.json", "--session", "flood", "--nats",
       server.Url(), "--timeout", coreview::testing::kTimeout, "--invite", InviteFile("flood")},
      "observer1");
  const pid_t second = Observe("observer2", Session("flood"));
  Joined({"observer1", "observer2"});
  Command(leader, "start");
  Command(leader, "leader open Bracket");
  Command(leader, "leader select Bracket/Body/Pad.1");
  const pid_t flooded = std::string(flood.flooded) == "leader" ? leader : first;
  const double before = PeakMiB(flooded);
  const std::string subject = flood.sender == std::string(vel::kLeaderName)
                                  ? vel::LeaderSubject("flood")
                                  : vel::ObserverSubject("flood");
  const std::string forged = Forged("flood", flood.sender, 140);
  std::vector<std::thread> clients;
  clients.reserve(4);
  std::atomic<int> sent = 0;
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] {
      RawNatsClient outsider;
      if (!outsider.Connect(server.Port())) return;
      outsider.PublishRepeatedly(subject, forged, kPerClient);
      if (outsider.Flush(std::chrono::seconds(60))) ++sent;
    });
  for (std::thread& client : clients) client.join();
  ASSERT_EQ(sent, 4);
  Command(leader, "leader select Bracket/Body/Hole.4");
  Command(leader, "leader workbench Assembly");
  // A person's steps wait for nobody long: the flooded catch up once they
  // have read what the flood left them.
  for (const char* observer : {"observer1", "observer2"})
    ASSERT_TRUE(WhoSays(leader, observer, "yes")) << observer << "\n"
                                                  << Read(folder / "leader.out");
  const double peak = PeakMiB(flooded);
  // The flooded one tells what it dropped.
  const std::string told = std::string(flood.flooded) + ".out";
  Type(flooded, "who");
  ASSERT_TRUE(WaitFor(folder / told, "dropped by this process: ")) << Read(folder / told);
  const Json state = Quit(leader);
  EXPECT_EQ(WithoutCounts(state).dump(1),
            Undisturbed("start\nleader open Bracket\nleader select Bracket/Body/Pad.1\n"
                        "leader select Bracket/Body/Hole.4\nleader workbench Assembly\n")
                .dump(1));
  EndInput(first);
  ExpectOwnAccounts(state, {first, second}, flood.sender != std::string(vel::kLeaderName));
  const Json& dropped = state["participants"][flood.participant]["messages"]["dropped"];
  EXPECT_GE(dropped[flood.dropAs].get<long>() + dropped["overflow"].get<long>(), kFrames)
      << dropped;
  EXPECT_GT(dropped["overflow"].get<long>(), 0) << dropped;
  EXPECT_LT(peak - before, flood.mostMiB) << before << " MiB before the flood";
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodTest,
                         // What the frames of 140 bytes that each holds unread take, held:
                         // the leader's 131,072, 37 MiB; an observer's 16,384 (it checks
                         // each one's signature), 5 MiB, and it grew by 10 to 16 MiB here.
                         // An observer that held as many as the leader grew by 48 MiB; by
                         // 185 MiB from a flood of a million frames before any bound.
                         ::testing::Values(Flood{"FramesClaimingTheLeaderToTheObservers", "leader",
                                                 "observer1", 1, "forged", 30},
                                           Flood{"FramesOfNoParticipantToTheLeader", "intruder",
                                                 "leader", 0, "foreign", 60}),
                         [](const ::testing::TestParamInfo<Flood>& iInfo) {
                           return std::string(iInfo.param.name);
                         });

// Names that an invitee made up, each with a key of its own, on a client
// that speaks NATS itself: each says hello, then beats as a participant
// does, telling that it takes every frame of the leader, and answers nothing.
class Mutes {
 public:
  Mutes(int iPort, const std::string& iSession, const vel::SessionSecret& iSecret, int iCount)
      : _session(iSession) {
    EXPECT_TRUE(_client.Connect(iPort));
    _client.Subscribe(vel::LeaderSubject(iSession));
    EXPECT_TRUE(_client.Flush());
    const std::optional<vel::ControlRecord> leaderAlive = LeaderAlive();
    if (!leaderAlive) return;
    vel::KeyBytes leader{};
    std::copy(leaderAlive->key.begin(), leaderAlive->key.end(), leader.begin());
    std::vector<std::string> hellos;
    for (int i = 0; i < iCount; ++i) {
      const vel::AgreementKey own = vel::testing::Must(vel::AgreementKey::Generate());
      const std::string name = "mute" + std::to_string(i);
      _keys.emplace_back(name,
                         *vel::PairwiseKey(iSecret, iSession, own, leader, /*iLeader=*/false));
      vel::ControlRecord hello = Record(vel::ControlType::Hello, name);
      hello.name = name;
      hello.key.assign(own.Public().begin(), own.Public().end());
      vel::SessionFrame frame = Frame(name, vel::FirstObserverSequence(0));
      hello.text = vel::HelloTag(vel::HelloKey(iSecret, iSession), frame, hello);
      frame.payload = vel::EncodeControl(hello);
      hellos.push_back(vel::EncodeFrame(frame, _keys.back().second));
    }
    _client.PublishEach(vel::ObserverSubject(iSession), hellos);
    _beats = std::thread([this] {
      for (std::uint64_t beat = 1; !_stop; ++beat) {
        const std::optional<vel::ControlRecord> last = LeaderAlive();
        std::vector<std::string> frames;
        for (const auto& [name, key] : _keys) {
          vel::ControlRecord alive = Record(vel::ControlType::Alive, name);
          alive.beat = beat;
          alive.token = last ? last->token : 0;
          vel::SessionFrame frame = Frame(name, 0);
          frame.payload = vel::EncodeControl(alive);
          frames.push_back(vel::EncodeFrame(frame, key));
        }
        _client.PublishEach(vel::ObserverSubject(_session), frames);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  }
  Mutes(const Mutes&) = delete;
  Mutes& operator=(const Mutes&) = delete;
  // Silent from then on.
  ~Mutes() {
    _stop = true;
    if (_beats.joinable()) _beats.join();
  }

 private:
  // The leader's last sign of life: its key and its last frame.
  std::optional<vel::ControlRecord> LeaderAlive() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<RawNatsClient::Message> messages = _client.Messages();
      for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (const vel::Expected<vel::SessionFrame> frame = vel::DecodeFrame(it->payload);
            frame && frame->sequence == 0)
          if (vel::Expected<vel::ControlRecord> alive = vel::DecodeControl(frame->payload)) {
            _epoch = frame->epoch;
            return std::move(*alive);
          }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the leader gives no sign of life";
    return std::nullopt;
  }
  vel::SessionFrame Frame(const std::string& iName, std::uint64_t iSequence) const {
    vel::SessionFrame frame;
    frame.kind = vel::FrameKind::Control;
    frame.coReview = _session;
    frame.sender = iName;
    frame.epoch = _epoch;
    frame.sequence = iSequence;
    return frame;
  }
  static vel::ControlRecord Record(vel::ControlType iType, const std::string& iName) {
    vel::ControlRecord record;
    record.type = iType;
    record.client = "c-" + iName;
    return record;
  }

  std::string _session;
  RawNatsClient _client;
  std::uint64_t _epoch = 0;  // the leader's, from its signs of life
  std::vector<std::pair<std::string, vel::FrameKey>> _keys;
  std::atomic<bool> _stop = false;
  std::thread _beats;
};

using InventedNamesTest = PromptedReviewTest;

// A dozen names of an invitee's that never answer: at the leader's prompt a
// step waits for them no longer than a person waits, once, however many
// they are; a real observer comes in meanwhile, and the others stay in step.
TEST_F(InventedNamesTest, HoldAPersonsStepNoLongerThanItsPatienceOnce) {
  const auto [leader, first, second] = LeadTwo("mutes");
  const vel::Expected<vel::Invite> invite = vel::ParseInvite(Read(InviteFile("mutes")));
  ASSERT_TRUE(invite);
  pid_t third = 0;
  {
    Mutes mutes(server.Port(), "mutes", invite->secret, 12);
    ASSERT_TRUE(WhoSays(leader, "mute11", "catching up")) << Read(folder / "leader.out");
    for (const char* path :
         {"Bracket/Body/Hole.4", "Bracket/Body/Pad.1", "Bracket/Body/Fillet.3"}) {
      const auto start = std::chrono::steady_clock::now();
      Command(leader, std::string("leader select ") + path);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
    }
    third = Observe("observer3", Session("mutes"));
    Joined({"observer3"});
    for (const char* observer : {"observer1", "observer2", "observer3"})
      EXPECT_TRUE(WhoSays(leader, observer, "yes")) << observer;
  }
  ASSERT_TRUE(WaitFor(folder / "leader.err", "coreview: mute11 has left the co-review"));
  Command(leader, "leader workbench Assembly");
  const Json state = Quit(leader);
  EXPECT_TRUE(state["inStep"].get<bool>()) << state["presence"].dump();
  ExpectOwnAccounts(state, {first, second, third});
}

}  // namespace
