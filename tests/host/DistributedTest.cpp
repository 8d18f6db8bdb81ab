// coreview with every participant a process of its own, through a NATS
// server of the test's own on loopback: the participants end in the state the
// embedded run reaches with the same script, field for field (messages counts
// aside), the observers a run starts knowing its script's documents however
// large; a long review loses nothing; an observer that is killed does not
// stop the others; no server, bad sessions and wrong secrets are told in one
// line that shows no secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CoreviewFixture.h"
#include "DistributedFixture.h"
#include "NatsServer.h"

namespace {

using ::testing::HasSubstr;

using coreview::testing::DistributedTest;
using coreview::testing::LongScript;
using coreview::testing::Read;
using coreview::testing::Result;
using coreview::testing::WithoutCounts;
using coreview::testing::WithoutPresence;
using coreview::testing::Write;
using Json = nlohmann::json;
namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const std::string& iText, const std::string& iParticipant) {
  std::vector<std::string> lines;
  std::istringstream in(iText);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(iParticipant + ": ", 0) == 0) lines.push_back(line);
  return lines;
}

class SameAsEmbeddedFixture : public DistributedTest {
 protected:
  // Runs the script both ways and expects the same exit status and state.
  void ExpectSameAsEmbedded(const std::string& iCommand, int iObservers = 4) {
    const std::string observers = " --observers " + std::to_string(iObservers);
    const Result embedded =
        Run(iCommand + observers + " --json embedded.json --trace embedded.trace");
    const Result distributed = Run(iCommand + observers + " --nats " + server.Url() +
                                   " --json distributed.json --trace distributed.trace");
    ASSERT_EQ(distributed.status, embedded.status) << distributed.err;
    EXPECT_EQ(distributed.err, embedded.err);
    // The timeline and the table too: with no fault, nothing tells the modes apart.
    EXPECT_EQ(distributed.out, embedded.out);
    const Json expected = WithoutCounts(Json::parse(Read(folder / "embedded.json")));
    const Json actual = WithoutCounts(Json::parse(Read(folder / "distributed.json")));
    EXPECT_EQ(actual.dump(2), expected.dump(2));
    // Each participant traced what it traced in one process, in its own
    // order, up to its last report: an observer's messengers are released
    // after the session closes.
    const std::string embeddedTrace = Read(folder / "embedded.trace");
    const std::string distributedTrace = Read(folder / "distributed.trace");
    for (const Json& participant : expected["participants"]) {
      const std::string name = participant["name"];
      std::vector<std::string> want = LinesOf(embeddedTrace, name);
      const std::vector<std::string> got = LinesOf(distributedTrace, name);
      if (name != "leader")
        while (!want.empty() && want.back().rfind(name + ": ~", 0) == 0) want.pop_back();
      EXPECT_EQ(got, want) << name;
    }
  }
};

struct ScriptCase {
  std::string name;  // "demo" or a script of scripts/
};

void PrintTo(const ScriptCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

std::vector<ScriptCase> Scripts() {
  std::vector<ScriptCase> cases{{"demo"}};
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(SCRIPTS))
    if (entry.path().extension() == ".review") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) cases.push_back({name});
  return cases;
}

class SameAsEmbeddedTest : public SameAsEmbeddedFixture,
                           public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(SameAsEmbeddedTest, WithFourObservers) {
  const std::string& name = GetParam().name;
  ExpectSameAsEmbedded(name == "demo" ? "demo"
                                      : "run '" + std::string(SCRIPTS) + "/" + name + ".review'");
}

INSTANTIATE_TEST_SUITE_P(Scripts, SameAsEmbeddedTest, ::testing::ValuesIn(Scripts()),
                         [](const auto& iInfo) {
                           std::string name = iInfo.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The observers that a run starts know its script's documents, however
// large: more than a pipe holds before anyone reads it.
TEST_F(SameAsEmbeddedFixture, AScriptsLargeDocumentReachesTheObserversItStarts) {
  std::string script = "document Assembly Product";
  for (int part = 1; part <= 10'000; ++part) script += " Frame/Part." + std::to_string(part);
  script +=
      "\nstart\nobserver2 open Assembly\nobserver2 select Assembly/Frame/Part.9999\n"
      "leader open Assembly\nleader select Assembly/Frame/Part.1\nexpect inStep true\n";
  ASSERT_GT(script.size(), std::size_t{64} << 10);
  Write(folder / "large.review", script);
  ExpectSameAsEmbedded("run large.review", 2);
}

TEST_F(DistributedTest, ATenThousandActionReviewLosesNoMessage) {
  Write(folder / "long.review", LongScript(10'000));
  const Result embedded = Run("run long.review --observers 4 --json embedded.json");
  ASSERT_EQ(embedded.status, 0) << embedded.err;
  const Result distributed =
      Run("run long.review --observers 4 --nats " + server.Url() + " --json distributed.json");
  ASSERT_EQ(distributed.status, 0) << distributed.err;
  const Json expected = Json::parse(Read(folder / "embedded.json"));
  const Json actual = WithoutPresence(Json::parse(Read(folder / "distributed.json")));
  EXPECT_TRUE(actual["inStep"].get<bool>());
  // With no fault, every observer received each message that the leader sent,
  // once: the counts equal too.
  EXPECT_EQ(actual.dump(2), expected.dump(2));
  EXPECT_GT(actual["participants"][1]["messages"]["received"].get<long>(), 5'000);
}

TEST_F(DistributedTest, AnObserverKilledMidReviewDoesNotStopTheOthers) {
  Write(folder / "long.review", LongScript(3'000));
  const pid_t leader = StartLeader(
      "killed", {"--observers", "2", "--script", "long.review", "--json", "leader.json"}, "leader");
  std::vector<std::string> first = Observe("observer1");
  first.insert(first.end(), {"--json", "observer1.json"});
  const pid_t observer1 = Start(first, "observer1");
  const pid_t observer2 = Start(Observe("observer2"), "observer2");
  // Once it takes part, observer2 vanishes without a word.
  WaitFor(folder / "observer2.out", "taking part as observer2");
  kill(observer2, SIGKILL);
  Wait(observer2);

  EXPECT_EQ(Wait(leader), 0) << Read(folder / "leader.err");
  EXPECT_EQ(Wait(observer1), 0) << Read(folder / "observer1.err");
  EXPECT_THAT(Read(folder / "leader.err"), HasSubstr("observer2 has left the co-review"));
  const Json state = Json::parse(Read(folder / "leader.json"));
  EXPECT_TRUE(state["inStep"].get<bool>());
  ASSERT_EQ(state["participants"].size(), 2u);
  EXPECT_EQ(state["participants"][1]["name"], "observer1");
  // The observer's own account ends in the state the leader saw.
  const Json own = Json::parse(Read(folder / "observer1.json"));
  EXPECT_EQ(own["participants"][0], state["participants"][1]);
  EXPECT_THAT(Read(folder / "observer1.out"), HasSubstr("the session is over"));
}

TEST_F(DistributedTest, AnObserverWhoseLeaderVanishesEndsOnceTheLeaderIsSilent) {
  Write(folder / "long.review", LongScript(3'000));
  const pid_t leader =
      StartLeader("vanish", {"--observers", "1", "--script", "long.review"}, "leader");
  std::vector<std::string> observe = Observe("observer1");
  observe.insert(observe.end(), {"--json", "own.json", "--timeout", "1s", "--leader-wait", "3s"});
  const pid_t observer = Start(observe, "observer");
  WaitFor(folder / "observer.out", "selection");
  kill(leader, SIGKILL);
  Wait(leader);
  // No close comes: the observer waits for the leader, saying so, and ends
  // on its silence alone, and still gives its own account.
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer.err");
  EXPECT_THAT(Read(folder / "observer.err"),
              HasSubstr("coreview: the leader is silent (for 1 s): waiting up to 3 s for it to "
                        "come back"));
  EXPECT_THAT(Read(folder / "observer.out"),
              HasSubstr("coreview: the session is over: the leader has left (silent for 3 s)"));
  EXPECT_EQ(Json::parse(Read(folder / "own.json"))["participants"][0]["name"], "observer1");
}

TEST_F(DistributedTest, AnObserversStateOnStandardOutputIsAllThatGoesThere) {
  Write(folder / "short.review", "start\nleader open Bracket\nend\n");
  const pid_t leader =
      StartLeader("stdout", {"--observers", "1", "--script", "short.review"}, "leader");
  std::vector<std::string> observe = Observe("observer1");
  observe.insert(observe.end(), {"--json", "-"});
  const pid_t observer = Start(observe, "observer");
  EXPECT_EQ(Wait(leader), 0) << Read(folder / "leader.err");
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer.err");
  // What its frame did goes to standard error then, as the timeline of a run does.
  const Json state = Json::parse(Read(folder / "observer.out"));
  EXPECT_EQ(state["participants"][0]["name"], "observer1");
  EXPECT_THAT(Read(folder / "observer.err"), HasSubstr("the session is over"));
}

TEST_F(DistributedTest, ALeaderThatStartsAgainIsFollowedAnew) {
  Write(folder / "long.review", LongScript(3'000));
  Write(folder / "again.review",
        "start\nleader open Gearbox\nleader select Gearbox/Housing\n"
        "expect observer1 selection [Gearbox/Housing]\nexpect observer1 modesInForce [256]\n");
  // The first leader vanishes in the middle of its review; the second one
  // holds the session with the same invite.
  const pid_t first =
      StartLeader("again", {"--observers", "1", "--script", "long.review"}, "first");
  const pid_t observer = Start(Observe("observer1"), "observer");
  WaitFor(folder / "observer.out", "selection");
  kill(first, SIGKILL);
  Wait(first);
  const Result second = Run("lead --session again --nats " + server.Url() +
                            " --invite invite.txt --observers 1 --script again.review");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer.err");
  EXPECT_THAT(Read(folder / "observer.err"), HasSubstr("the leader started again"));
}

// Stopped before any leader named it, an observer has no name of its own.
TEST_F(DistributedTest, AnObserverStoppedBeforeItTookPartSaysItLeaves) {
  const pid_t observer =
      Start({"observe", "--invite", InviteFile("unled"), "--nats", server.Url()}, "observer");
  ASSERT_TRUE(WaitFor(folder / "observer.out", "waiting for the leader"));
  kill(observer, SIGTERM);
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer.err");
  EXPECT_THAT(Read(folder / "observer.out"),
              HasSubstr("\ncoreview: this observer leaves the session\n"));
}

TEST_F(DistributedTest, NoServerIsToldInOneLineWithHowToStartOne) {
  const std::string url = server.Url();
  server.Stop();
  Write(folder / "empty.review", "start\n");
  const Result result = Run("run empty.review --nats " + url);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "coreview: no NATS server reachable at " + url +
                            " (start one with: nats-server -a 127.0.0.1 -p " +
                            std::to_string(server.Port()) + ")\n");
}

struct BadUse {
  const char* name;
  std::string arguments;  // URL: the server's
  std::string error;      // standard error, whole
};

void PrintTo(const BadUse& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

std::string WithUrl(std::string iText, const std::string& iUrl) {
  for (std::size_t at; (at = iText.find("URL")) != std::string::npos;) iText.replace(at, 3, iUrl);
  return iText;
}

class BadUseTest : public DistributedTest, public ::testing::WithParamInterface<BadUse> {};

TEST_P(BadUseTest, IsRefusedInOneLineShowingNoSecret) {
  Write(folder / "join.review", "start\njoin\n");
  const Result result = Run(WithUrl(GetParam().arguments, server.Url()));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, WithUrl(GetParam().error, server.Url()));
  EXPECT_THAT(result.out + result.err, ::testing::Not(HasSubstr("hunter2")));
}

constexpr const char* kSessionRule =
    "a session id may hold only letters, digits, '-' and '_' (NATS gives '.', '*', '>' and white "
    "space a meaning)";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadUseTest,
    ::testing::Values(
        BadUse{"session_with_a_dot", "observe --session a.b --nats URL",
               std::string("coreview: ") + kSessionRule + "\n"},
        BadUse{"session_with_a_wildcard", "lead --session '>' --nats URL",
               std::string("coreview: ") + kSessionRule + "\n"},
        BadUse{"observer_named_leader", "observe --session s1 --name leader --nats URL",
               "coreview: 'leader' names the leader only\n"},
        BadUse{"missing_password_file", "lead --session s1 --nats URL --password-file nowhere.txt",
               "coreview: nowhere.txt: cannot be read (No such file or directory)\n"},
        BadUse{"timeout_too_short", "lead --session s1 --nats URL --timeout 500ms",
               "coreview: --timeout is at least 1 s: signs of life go out every 200 ms\n"},
        BadUse{"timeout_not_a_duration", "observe --session s1 --nats URL --timeout soon",
               "coreview: --timeout takes a duration such as 3s or 1500ms, not 'soon'\n"},
        BadUse{"empty_server_in_the_list", "lead --session s1 --nats URL,",
               "coreview: --nats lists an empty server address\n"},
        BadUse{"join_without_run", "lead --session s1 --nats URL --script join.review",
               "join.review:2: 'join' starts an observer under 'coreview run' only: here an "
               "observer joins by running 'coreview observe'\n"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
