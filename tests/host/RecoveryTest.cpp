// A review between processes that keeps going through what happens to real
// review teams, each participant a coreview process and the leader typed at
// through a pipe: a late joiner is in step with no leader action; an observer
// killed is noticed while the leader is idle and delays nothing, not even
// while it is only away; a process paused past the timeout (an observer or
// the leader), or until the leader forgot it, comes back into step; a person
// at the prompt waits for no observer that does not answer; an observer
// killed and started again at once (its clock an hour behind) takes its
// place back; a leader started again (its clock an hour behind) is followed
// with its whole state, no window twice; the server node of the leader
// dies in a cluster and everyone ends in step; what the leader closed while
// an observer's node was away is closed when it is back; what the leader is told while
// its prompt waits at a terminal is never written over what is being typed.
// Timeouts are short; every wait is for a condition, with a generous deadline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "DistributedFixture.h"
#include "NatsCluster.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using coreview::testing::Read;
using coreview::testing::WithoutCounts;
using coreview::testing::Write;
using Json = nlohmann::json;

using RecoveryTest = coreview::testing::PromptedReviewTest;
using coreview::testing::kTimeout;

TEST_F(RecoveryTest, ALateJoinerIsInStepWithoutAnyLeaderAction) {
  const pid_t leader = Lead(Session("late"));
  Command(leader, "start");
  Command(leader, "leader open Bracket");
  Command(leader, "leader select Bracket/Body/Pad.1");
  std::vector<std::string> words = {"observe", "--name", "observer1", "--json", "observer1.json"};
  for (const std::string& word : Session("late")) words.push_back(word);
  const pid_t observer = StartTyped(words, "observer1");
  Joined({"observer1"});
  // Brought in step at once: its own account shows the leader's selection.
  ASSERT_TRUE(WaitFor(folder / "observer1.out", "selection [Bracket/Body/Pad.1]"))
      << Read(folder / "observer1.out");
  EXPECT_THAT(Read(folder / "observer1.out"),
              HasSubstr("coreview: taking part as observer1, following leader in session late"));
  // The observer knows who leads, and itself.
  Type(observer, "who");
  ASSERT_TRUE(WaitFor(folder / "observer1.out", "observer1    observer  this process"));
  EXPECT_THAT(Read(folder / "observer1.out"), HasSubstr("session late at " + server.Url() +
                                                        ", led by leader, seen from observer1"));
  EXPECT_THAT(Read(folder / "observer1.out"), HasSubstr("\nleader       leader    connected"));
  // And the leader counts it, in step, without any action of its own, once
  // its report is in: asked again until it is.
  EXPECT_TRUE(WhoSays(leader, "observer1", "yes"));
  const Json state = Quit(leader);
  EXPECT_TRUE(state["inStep"].get<bool>());
  ASSERT_EQ(state["participants"].size(), 2u);
  EXPECT_EQ(state["presence"]["participants"][1]["inStep"], true);
  ExpectOwnAccounts(state, {observer});
  EXPECT_THAT(Read(folder / "observer1.out"),
              HasSubstr("coreview: the session is over: the leader has closed it"));
}

TEST_F(RecoveryTest, ALeaderWaitingForObserversTellsHowManyCameSoFar) {
  Write(folder / "short.review", "start\nleader open Bracket\nexpect inStep true\n");
  std::vector<std::string> lead = {"lead", "--observers", "2", "--script", "short.review"};
  for (const std::string& word : Session("gather")) lead.push_back(word);
  const pid_t leader = Start(lead, "leader");
  const std::string waiting =
      "coreview: waiting for 2 observers to join session gather at " + server.Url() + ": ";
  ASSERT_TRUE(WaitFor(folder / "leader.err", waiting + "0 so far\n"))
      << Read(folder / "leader.err");
  const pid_t first = Observe("observer1", Session("gather"));
  ASSERT_TRUE(WaitFor(folder / "leader.err", waiting + "1 so far (observer1)\n"))
      << Read(folder / "leader.err");
  const pid_t second = Observe("observer2", Session("gather"));
  EXPECT_EQ(Wait(leader), 0) << Read(folder / "leader.err");
  EXPECT_THAT(Read(folder / "leader.out"), HasSubstr("observers in step: yes"));
  EXPECT_EQ(Wait(first), 0);
  EXPECT_EQ(Wait(second), 0);
}

TEST_F(RecoveryTest, AnObserverKilledIsNoticedWhileTheLeaderIsIdleAndDelaysNothing) {
  const auto [leader, first, second] = LeadTwo("killed");
  kill(second, SIGKILL);
  Wait(second);
  // Nothing typed: the leader tells, on its own, that it is away and then gone.
  ASSERT_TRUE(
      WaitFor(folder / "leader.err", "coreview: observer2 has left the co-review (silent for 2 s)"))
      << Read(folder / "leader.err");
  EXPECT_THAT(Read(folder / "leader.err"), HasSubstr("coreview: observer2 is away"));
  // The next action waits for it no more: only the leader and observer1 show it.
  Command(leader, "leader select Bracket/Body/Hole.4");
  const std::string out = Read(folder / "leader.out");
  const std::string step = out.substr(out.rfind("leader select Bracket/Body/Hole.4"));
  EXPECT_THAT(step, HasSubstr("observer1  selection [Bracket/Body/Hole.4]"));
  EXPECT_THAT(step, Not(HasSubstr("observer2")));
  EXPECT_THAT(step, HasSubstr("observers in step: yes"));
  const Json state = Quit(leader);
  ASSERT_EQ(state["participants"].size(), 2u);
  EXPECT_EQ(state["presence"]["participants"][2]["connection"], "left");
  ExpectOwnAccounts(state, {first});
}

// An observer paused (a laptop's lid, a debugger) past the timeout, or
// until the leader has forgotten it, comes back into step once it runs
// again: it is back, or says hello again at once, and misses nothing that
// came meanwhile or later.
struct Pause {
  const char* name;
  const char* timeout;
  bool untilForgotten;
  const char* file;  // where the leader tells it is back, and how
  std::string back;
  int times;
};

void PrintTo(const Pause& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class PausedObserverTest : public RecoveryTest, public ::testing::WithParamInterface<Pause> {};

TEST_P(PausedObserverTest, ComesBackInStep) {
  const Pause& pause = GetParam();
  const auto [leader, first, second] = LeadTwo(pause.name, pause.timeout);
  kill(first, SIGSTOP);
  ASSERT_TRUE(WaitFor(folder / "leader.err", "coreview: observer1 has left the co-review"));
  // The review goes on without it meanwhile.
  Command(leader, "leader open Gearbox");
  Command(leader, "leader select Gearbox/Housing");
  if (pause.untilForgotten) {
    ASSERT_TRUE(WhoSays(leader, "observer1", ""));
  }
  kill(first, SIGCONT);
  // Its messages waiting are read before it judges the leader.
  ASSERT_TRUE(WaitFor(folder / pause.file, pause.back, pause.times))
      << Read(folder / "leader.out") << Read(folder / "observer1.err");
  Command(leader, "leader select Gearbox/Housing/Cover");
  const Json state = Quit(leader);
  EXPECT_TRUE(state["inStep"].get<bool>()) << state["presence"].dump();
  ASSERT_EQ(state["participants"].size(), 3u);
  EXPECT_EQ(state["participants"][1]["windows"], state["participants"][2]["windows"]);
  EXPECT_EQ(state["participants"][1]["selection"], Json::array({"Gearbox/Housing/Cover"}));
  EXPECT_THAT(Read(folder / "observer1.err"), Not(HasSubstr("the leader is silent")));
  ExpectOwnAccounts(state, {first, second});
}

INSTANTIATE_TEST_SUITE_P(Pauses, PausedObserverTest,
                         ::testing::Values(Pause{"past_the_timeout", kTimeout, false, "leader.err",
                                                 "coreview: observer1 is back in the co-review", 1},
                                           Pause{"until_forgotten", "1s", true, "leader.out",
                                                 "coreview: observer1 takes part in the co-review",
                                                 2}),
                         [](const auto& iInfo) { return std::string(iInfo.param.name); });

// A person at the leader's prompt waits for no observer that does not
// answer: the action goes on, the observer shown catching up, and brought in
// step once it answers. (The timeout is long: it is not taken for gone.)
TEST_F(RecoveryTest, AtThePromptAnActionGoesOnWithoutAnObserverThatDoesNotAnswer) {
  const auto [leader, first, second] = LeadTwo("patience", "30s");
  kill(first, SIGSTOP);
  Command(leader, "leader select Bracket/Body/Hole.4");
  const std::string out = Read(folder / "leader.out");
  const std::string step = out.substr(out.rfind("leader select Bracket/Body/Hole.4"));
  EXPECT_THAT(step, HasSubstr("observer2  selection [Bracket/Body/Hole.4]"));
  EXPECT_THAT(step, HasSubstr("observers in step: no ("));
  EXPECT_TRUE(WhoSays(leader, "observer1", "catching up"));
  kill(first, SIGCONT);
  EXPECT_TRUE(WhoSays(leader, "observer1", "yes"))
      << Read(folder / "leader.err") << Read(folder / "observer1.err")
      << Read(folder / "leader.out");
  const Json state = Quit(leader);
  EXPECT_TRUE(state["inStep"].get<bool>()) << state["presence"].dump();
  ExpectOwnAccounts(state, {first, second});
}

// Killed while the leader is idle, an observer is away before it has left:
// the leader's next action waits for it no more than for one that has.
TEST_F(RecoveryTest, AnObserverAwayDelaysNotTheNextActionAtThePrompt) {
  const auto [leader, first, second] = LeadTwo("away", "4s");
  kill(second, SIGKILL);
  Wait(second);
  ASSERT_TRUE(WaitFor(folder / "leader.err", "coreview: observer2 is away"));
  Command(leader, "leader select Bracket/Body/Pocket.2");
  EXPECT_THAT(Read(folder / "leader.err"), Not(HasSubstr("observer2 has left")));
  const std::string out = Read(folder / "leader.out");
  EXPECT_THAT(out.substr(out.rfind("leader select Bracket/Body/Pocket.2")),
              HasSubstr("observer1  selection [Bracket/Body/Pocket.2]"));
  // The state it ends with is every observer's own: it waits for observer2
  // until it has left.
  const Json state = Quit(leader);
  EXPECT_THAT(Read(folder / "leader.err"), HasSubstr("coreview: observer2 has left the co-review"));
  ASSERT_EQ(state["participants"].size(), 2u);
  ExpectOwnAccounts(state, {first});
}

TEST_F(RecoveryTest, ALeaderPausedPastTheTimeoutIsWaitedForAndFollowedAgain) {
  const auto [leader, first, second] = LeadTwo("leaderpause");
  kill(leader, SIGSTOP);
  for (const char* observer : {"observer1", "observer2"})
    ASSERT_TRUE(WaitFor(folder / (std::string(observer) + ".err"),
                        "coreview: the leader is silent (for 2 s): waiting up to 5 min"));
  kill(leader, SIGCONT);
  for (const char* observer : {"observer1", "observer2"})
    ASSERT_TRUE(WaitFor(folder / (std::string(observer) + ".out"),
                        "coreview: the leader is back: following leader in session leaderpause"));
  Command(leader, "leader select Bracket/Body/Pocket.2");
  const Json state = Quit(leader);
  // Back from its pause, the leader read what was waiting before it judged anyone.
  EXPECT_THAT(Read(folder / "leader.err"), Not(HasSubstr("has left")));
  EXPECT_TRUE(state["inStep"].get<bool>());
  ASSERT_EQ(state["participants"].size(), 3u);
  ExpectOwnAccounts(state, {first, second});
}

TEST_F(RecoveryTest, AnObserverKilledAndStartedAgainAtOnceTakesItsPlaceBack) {
  const pid_t leader = Lead(Session("again"));
  const pid_t before = Observe("observer1", Session("again"));
  Joined({"observer1"});
  Command(leader, "start");
  Command(leader, "leader open Bracket");
  Command(leader, "leader select Bracket/Body/Pad.1");
  kill(before, SIGKILL);
  Wait(before);
  // Started again on a machine whose clock is an hour behind: its key, and
  // what its key file counts, tell that it comes after the one before.
  const pid_t again = Observe("observer1", Session("again"), "observer1-again", HourBehind());
  ASSERT_TRUE(
      WaitFor(folder / "leader.out",
              "coreview: observer1 started again and takes its place in the co-review back"))
      << Read(folder / "leader.out") << Read(folder / "observer1-again.err");
  ASSERT_TRUE(WaitFor(folder / "observer1-again.out", "selection [Bracket/Body/Pad.1]"));
  Command(leader, "leader select Bracket/Body/Hole.4");
  const Json state = Quit(leader);
  EXPECT_EQ(Wait(again), 0) << Read(folder / "observer1-again.err");
  EXPECT_TRUE(state["inStep"].get<bool>());
  ASSERT_EQ(state["participants"].size(), 2u);
  EXPECT_EQ(Json::parse(Read(folder / "observer1.json"))["participants"][0],
            state["participants"][1]);
  EXPECT_THAT(Read(folder / "observer1-again.err"), Not(HasSubstr("refused")));
}

// A leader started again (its machine's clock an hour behind now) is
// followed anew, from nothing of the one before: no window twice, no
// workbench of the one before, in step without a sync.
TEST_F(RecoveryTest, ALeaderStartedAgainIsFollowedWithItsWholeStateAlone) {
  const pid_t observer = Observe("observer1", Session("restart"));
  const pid_t first = Lead(Session("restart"));
  Joined({"observer1"});
  Command(first, "start");
  Command(first, "leader open Bracket");
  Command(first, "leader open Gearbox");
  Command(first, "leader workbench Assembly");
  kill(first, SIGKILL);
  Wait(first);
  // The same session, a new process: it shares Bracket again, not Gearbox.
  Write(folder / "again.review",
        "start\nleader open Bracket\nleader select Bracket/Body/Pad.1\n"
        "expect observer1 windows [Bracket]\nexpect observer1 windows.1.id 1\n"
        "expect observer1 workbench \"\"\nexpect inStep true\n");
  std::vector<std::string> lead = {"lead",         "--observers", "1",          "--script",
                                   "again.review", "--json",      "second.json"};
  for (const std::string& word : Session("restart")) lead.push_back(word);
  const pid_t second = Start(lead, "second", "/dev/null", HourBehind());
  EXPECT_EQ(Wait(second), 0) << Read(folder / "second.err");
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer1.err");
  EXPECT_THAT(Read(folder / "observer1.err"), HasSubstr("the leader started again"));
  const Json own = Json::parse(Read(folder / "observer1.json"))["participants"][0];
  const Json seen = Json::parse(Read(folder / "second.json"))["participants"][0];
  EXPECT_EQ(own["windows"], seen["windows"]);
}

TEST_F(RecoveryTest, ALeaderStartedAgainClosesEveryWindowTheOneBeforeShared) {
  const pid_t observer = Observe("observer1", Session("three"));
  const pid_t first = Lead(Session("three"));
  Joined({"observer1"});
  Command(first, "start");
  for (const char* document : {"Bracket", "Gearbox", "BracketDrawing", "Bracket"})
    Command(first, std::string("leader open ") + document);
  ASSERT_TRUE(WaitFor(folder / "observer1.out", "opened Bracket#2"));
  kill(first, SIGKILL);
  Wait(first);
  Write(folder / "again.review",
        "start\nleader open Gearbox\nexpect observer1 windows [Gearbox]\nexpect inStep true\n");
  std::vector<std::string> lead = {"lead",         "--observers", "1",          "--script",
                                   "again.review", "--json",      "second.json"};
  for (const std::string& word : Session("three")) lead.push_back(word);
  const pid_t second = Start(lead, "second");
  // The observer goes on through the windows it closes, and takes part anew.
  ASSERT_TRUE(WaitFor(folder / "observer1.out", "taking part as observer1", 2))
      << Read(folder / "observer1.out") << Read(folder / "observer1.err");
  EXPECT_EQ(Wait(second), 0) << Read(folder / "second.err");
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer1.err");
  const Json own = Json::parse(Read(folder / "observer1.json"))["participants"][0];
  EXPECT_EQ(own["windows"],
            Json::parse(Read(folder / "second.json"))["participants"][0]["windows"]);
}

TEST_F(RecoveryTest, WhatTheLeaderHearsAtItsPromptLeavesWhatIsTypedBelowIt) {
  int terminal = -1;
  coreview::ChildSetup child;
  child.words = {"coreview", "lead"};
  for (const std::string& word : Session("prompt")) child.words.push_back(word);
  child.program = COREVIEW;
  child.environment = {{"TERM", "dumb"}};
  const pid_t leader = vel::testing::Must(coreview::StartAtTerminal(child, terminal));
  background.push_back(leader);
  std::string shown;
  const auto showsSoon = [&](const std::string& iText) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find(iText) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd wait{terminal, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(terminal, buffer, sizeof buffer);
      if (count <= 0) return false;
      shown.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
  };
  ASSERT_TRUE(showsSoon("coreview> ")) << shown;
  // Half a command typed, and an observer joins meanwhile.
  ASSERT_EQ(write(terminal, "leader ope", 10), 10);
  ASSERT_TRUE(showsSoon("leader ope"));
  Observe("observer1", Session("prompt"));
  // Told on a line of its own, then the prompt again with what was typed.
  EXPECT_TRUE(
      showsSoon("\rcoreview: observer1 takes part in the co-review\r\ncoreview> leader ope"))
      << shown;
  ASSERT_EQ(write(terminal, "n Bracket\nquit\n", 16), 16);
  EXPECT_TRUE(showsSoon("opened Bracket")) << shown;
  EXPECT_EQ(Wait(leader), 0);
  close(terminal);
}

// Three servers joined in a cluster; each participant names them all, its
// own node first.
class ClusterTest : public RecoveryTest {
 protected:
  void SetUp() override { ASSERT_TRUE(cluster.Running()) << cluster.Error(); }

  std::vector<std::string> OnNode(int iNode) {
    return {"--session", "cluster", "--nats",   cluster.Urls(iNode),
            "--timeout", kTimeout,  "--invite", InviteFile("cluster")};
  }

  vel::testing::NatsCluster cluster;
};

TEST_F(ClusterTest, TheLeadersNodeDiesAndEveryoneEndsInStepWithNothingLostOrTwice) {
  std::ostringstream script;
  script << "start\nleader open Bracket\nleader open Gearbox\n";
  for (int i = 0; i < 300; ++i)
    script << (i % 2 ? "leader activate Bracket\nleader select Bracket/Body/Hole.4\n"
                     : "leader activate Gearbox\nleader select Gearbox/Housing/Cover\n");
  script << "leader select Bracket/Body/Pad.1\nleader workbench Assembly\nexpect inStep true\n";
  Write(folder / "long.review", script.str());
  const Json expected = [&] {
    EXPECT_EQ(Run("run long.review --observers 2 --json embedded.json").status, 0);
    return WithoutCounts(Json::parse(Read(folder / "embedded.json")));
  }();

  std::vector<pid_t> observers;
  for (int i = 1; i <= 2; ++i) {
    std::vector<std::string> words = {"observe", "--name", "observer" + std::to_string(i), "--json",
                                      "observer" + std::to_string(i) + ".json"};
    for (const std::string& word : OnNode(i)) words.push_back(word);
    observers.push_back(Start(words, "observer" + std::to_string(i)));
  }
  std::vector<std::string> lead = {"lead",        "--observers", "2",          "--script",
                                   "long.review", "--json",      "leader.json"};
  for (const std::string& word : OnNode(0)) lead.push_back(word);
  const pid_t leader = Start(lead, "leader");
  ASSERT_TRUE(WaitFor(folder / "observer1.out", "selection [Bracket/Body/Hole.4]"));
  cluster.Node(0).Kill();

  EXPECT_EQ(Wait(leader), 0) << Read(folder / "leader.err");
  EXPECT_THAT(Read(folder / "leader.out"),
              HasSubstr("coreview: reconnected to the NATS server at " + cluster.Node(1).Url()));
  const Json state = Json::parse(Read(folder / "leader.json"));
  EXPECT_EQ(WithoutCounts(state).dump(2), expected.dump(2));
  ExpectOwnAccounts(state, observers);
}

// The same cluster, whose nodes tell their clients of no other node: a
// participant knows only the node it is given, and waits for it when it goes.
class KnownNodesOnlyTest : public RecoveryTest {
 protected:
  void SetUp() override { ASSERT_TRUE(cluster.Running()) << cluster.Error(); }

  std::vector<std::string> OnlyOnNode(int iNode) {
    return {"--session", "away",   "--nats",   cluster.Node(iNode).Url(),
            "--timeout", kTimeout, "--invite", InviteFile("away")};
  }

  vel::testing::NatsCluster cluster{{"--no_advertise"}};
};

TEST_F(KnownNodesOnlyTest, WindowsTheLeaderClosedWhileAnObserversServerWasAwayCloseOnItsReturn) {
  const pid_t leader = Lead(OnlyOnNode(0));
  const pid_t observer = Observe("observer1", OnlyOnNode(1));
  Joined({"observer1"});
  Command(leader, "start");
  for (const char* document : {"Bracket", "Gearbox", "BracketDrawing"})
    Command(leader, std::string("leader open ") + document);
  cluster.Node(1).Kill();
  ASSERT_TRUE(WaitFor(folder / "leader.err", "coreview: observer1 has left the co-review"))
      << Read(folder / "leader.err");
  Command(leader, "leader close Bracket");
  Command(leader, "leader close BracketDrawing");
  ASSERT_TRUE(cluster.Node(1).Start()) << cluster.Node(1).Error();
  ASSERT_TRUE(WaitFor(folder / "leader.err", "coreview: observer1 is back in the co-review"))
      << Read(folder / "leader.err") << Read(folder / "observer1.err")
      << Read(folder / "leader.out");
  Command(leader, "leader select Gearbox/Housing");
  // A person's step waits for no observer long: it catches up by itself.
  EXPECT_TRUE(WhoSays(leader, "observer1", "yes"))
      << Read(folder / "leader.err") << Read(folder / "observer1.err")
      << Read(folder / "leader.out");
  const Json state = Quit(leader);
  EXPECT_TRUE(state["inStep"].get<bool>()) << state["presence"].dump();
  ASSERT_EQ(state["participants"].size(), 2u);
  EXPECT_EQ(state["participants"][1]["windows"], state["participants"][0]["windows"]);
  ExpectOwnAccounts(state, {observer});
}

}  // namespace
