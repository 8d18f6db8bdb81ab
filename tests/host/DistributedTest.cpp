// coreview with every participant a process of its own, through a NATS
// server of the test's own on loopback: the participants end in the state the
// embedded run reaches with the same script, field for field (messages counts
// aside); a long review loses nothing; an observer that is killed does not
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

// A long review of every kind of leader action, the same for every seed.
std::string LongScript(int iActions) {
  std::mt19937 random(7);
  const std::vector<std::string> bracket = {"Bracket/Body/Pad.1", "Bracket/Body/Pocket.2",
                                            "Bracket/Body/Fillet.3", "Bracket/Body/Hole.4",
                                            "Bracket/Sketches/Sketch.1"};
  const std::vector<std::string> gearbox = {"Gearbox/Housing", "Gearbox/Housing/Cover",
                                            "Gearbox/Bearings/Bearing.1",
                                            "Gearbox/InputShaft/Gear.12T"};
  std::ostringstream script;
  script << "start\nleader open Bracket\nleader open Gearbox\n";
  bool inBracket = false;
  for (int i = 0; i < iActions; ++i) {
    const std::vector<std::string>& paths = inBracket ? bracket : gearbox;
    const std::string& path = paths[random() % paths.size()];
    switch (random() % 7) {
      case 0:
        script << "leader activate " << (inBracket ? "Gearbox" : "Bracket") << "\n";
        inBracket = !inBracket;
        break;
      case 1:
        script << "leader select " << path << " " << paths[random() % paths.size()] << "\n";
        break;
      case 2:
        script << "leader select-add " << path << "\n";
        break;
      case 3:
        script << "leader select-clear\n";
        break;
      case 4:
        script << "leader edit " << path << "\n";
        break;
      case 5:
        script << "leader workbench Bench" << random() % 5 << "\n";
        break;
      default:
        script << "leader select " << path << "\n";
        break;
    }
  }
  script << "expect inStep true\n";
  return script.str();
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
  const std::vector<std::string> session = {"--session", "killed", "--nats", server.Url()};
  std::vector<std::string> first = {"observe", "--name", "observer1", "--json", "observer1.json"};
  std::vector<std::string> second = {"observe", "--name", "observer2"};
  first.insert(first.end(), session.begin(), session.end());
  second.insert(second.end(), session.begin(), session.end());
  const pid_t observer1 = Start(first, "observer1");
  const pid_t observer2 = Start(second, "observer2");
  std::vector<std::string> lead = {"lead",        "--observers", "2",          "--script",
                                   "long.review", "--json",      "leader.json"};
  lead.insert(lead.end(), session.begin(), session.end());
  const pid_t leader = Start(lead, "leader");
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
  const std::vector<std::string> session = {"--session", "vanish", "--nats", server.Url()};
  std::vector<std::string> observe = {"observe",   "--name", "observer1",     "--json", "own.json",
                                      "--timeout", "1s",     "--leader-wait", "3s"};
  observe.insert(observe.end(), session.begin(), session.end());
  const pid_t observer = Start(observe, "observer");
  std::vector<std::string> lead = {"lead", "--observers", "1", "--script", "long.review"};
  lead.insert(lead.end(), session.begin(), session.end());
  const pid_t leader = Start(lead, "leader");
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
  const std::vector<std::string> session = {"--session", "stdout", "--nats", server.Url()};
  std::vector<std::string> observe = {"observe", "--name", "observer1", "--json", "-"};
  observe.insert(observe.end(), session.begin(), session.end());
  const pid_t observer = Start(observe, "observer");
  const Result lead =
      Run("lead --observers 1 --script short.review --session stdout --nats " + server.Url());
  EXPECT_EQ(lead.status, 0) << lead.err;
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
  const std::vector<std::string> session = {"--session", "again", "--nats", server.Url()};
  std::vector<std::string> observe = {"observe", "--name", "observer1"};
  observe.insert(observe.end(), session.begin(), session.end());
  const pid_t observer = Start(observe, "observer");
  std::vector<std::string> lead = {"lead", "--observers", "1", "--script", "long.review"};
  lead.insert(lead.end(), session.begin(), session.end());
  // The first leader vanishes in the middle of its review.
  const pid_t first = Start(lead, "first");
  WaitFor(folder / "observer.out", "selection");
  kill(first, SIGKILL);
  Wait(first);
  const Result second =
      Run("lead --session again --nats " + server.Url() + " --observers 1 --script again.review");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer.err");
  EXPECT_THAT(Read(folder / "observer.err"), HasSubstr("the leader started again"));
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
               "coreview: cannot read the password file nowhere.txt\n"},
        BadUse{"password_in_the_url", "lead --session s1 --nats nats://someone:hunter2@127.0.0.1:1",
               "coreview: no NATS server reachable at nats://127.0.0.1:1 (start one with: "
               "nats-server -a 127.0.0.1 -p 1)\n"},
        BadUse{"timeout_too_short", "lead --session s1 --nats URL --timeout 500ms",
               "coreview: --timeout is at least 1 s: signs of life go out every 200 ms\n"},
        BadUse{"timeout_not_a_duration", "observe --session s1 --nats URL --timeout soon",
               "coreview: --timeout takes a duration such as 3s or 1500ms, not 'soon'\n"},
        BadUse{"empty_server_in_the_list", "lead --session s1 --nats URL,",
               "coreview: --nats lists an empty server address\n"},
        BadUse{"password_in_a_later_url_of_the_list",
               "lead --session s1 --nats nats://127.0.0.1:1,nats://someone:hunter2@127.0.0.1:2",
               "coreview: no NATS server reachable at nats://127.0.0.1:1,nats://127.0.0.1:2 (start "
               "one with: nats-server -a 127.0.0.1 -p 1)\n"},
        BadUse{"join_without_run", "lead --session s1 --nats URL --script join.review",
               "join.review:2: 'join' starts an observer under 'coreview run' only: here an "
               "observer joins by running 'coreview observe'\n"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// The example server configuration: the leader and the observers each with
// their own user, the passwords in files.
class PermissionsTest : public DistributedTest {
 protected:
  PermissionsTest() {
    // Each test runs in a process of its own: the server started here takes
    // its passwords from this environment.
    setenv("COREVIEW_LEADER_PASSWORD", "hunter2-leader", 1);
    setenv("COREVIEW_OBSERVER_PASSWORD", "hunter2-observer", 1);
    secured = std::make_unique<vel::testing::NatsServer>(
        std::vector<std::string>{"-c", std::string(RESOURCES) + "/nats/coreview-server.conf"});
    Write(folder / "leader.password", "hunter2-leader\n");
    Write(folder / "observer.password", "hunter2-observer\n");
    Write(folder / "wrong.password", "hunter2-wrong\n");
  }
  std::unique_ptr<vel::testing::NatsServer> secured;
};

TEST_F(PermissionsTest, AReviewHeldWithTheLeadersAndTheObserversUsers) {
  ASSERT_TRUE(secured->Running()) << secured->Error();
  Write(folder / "review.review",
        "start\nleader open Bracket\nleader select Bracket/Body/Pad.1\n"
        "expect observer1 selection [Bracket/Body/Pad.1]\nend\n");
  const pid_t observer =
      Start({"observe", "--session", "secured", "--nats", secured->Url(), "--user", "observer",
             "--password-file", "observer.password", "--name", "observer1"},
            "observer");
  const Result lead = Run("lead --session secured --nats " + secured->Url() +
                          " --user leader --password-file leader.password --observers 1"
                          " --script review.review --json leader.json");
  EXPECT_EQ(lead.status, 0) << lead.err;
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer.err");
  EXPECT_TRUE(Json::parse(Read(folder / "leader.json"))["inStep"].get<bool>());
  EXPECT_THAT(lead.out + lead.err + Read(folder / "observer.out") + Read(folder / "observer.err"),
              ::testing::Not(HasSubstr("hunter2")));
}

TEST_F(PermissionsTest, AWrongPasswordIsRefusedWithoutShowingIt) {
  ASSERT_TRUE(secured->Running()) << secured->Error();
  const Result result = Run("lead --session secured --nats " + secured->Url() +
                            " --user leader --password-file wrong.password");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "coreview: cannot connect to NATS at " + secured->Url() +
                            ": Authentication Violation\n");
  EXPECT_THAT(result.out + result.err, ::testing::Not(HasSubstr("hunter2")));
}

// TLS: a CA of the test's own signs the server's certificate; participants
// trust that CA only.
class TlsTest : public DistributedTest {
 protected:
  bool MakeCertificates() {
    Write(folder / "san.txt", "subjectAltName=IP:127.0.0.1\n");
    const std::string make =
        "cd '" + folder.string() +
        "' && (openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -keyout ca.key -out ca.pem -days 1 -subj /CN=coreview-test-ca"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -keyout server.key -out server.csr -subj /CN=127.0.0.1"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -out server.pem -days 1 -extfile san.txt) >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
  }
};

TEST_F(TlsTest, AReviewOverTlsTrustsTheNamedCaOnly) {
  ASSERT_TRUE(MakeCertificates()) << "openssl could not make the test's certificates";
  vel::testing::NatsServer secure({"--tls", "--tlscert", (folder / "server.pem").string(),
                                   "--tlskey", (folder / "server.key").string()});
  ASSERT_TRUE(secure.Running()) << secure.Error();
  Write(folder / "review.review",
        "start\nleader open Gearbox\nleader workbench Assembly\n"
        "expect observer1 workbench Assembly\nend\n");
  const pid_t observer = Start({"observe", "--session", "tls", "--nats", secure.Url(), "--tls-ca",
                                "ca.pem", "--name", "observer1"},
                               "observer");
  const Result lead = Run("lead --session tls --nats " + secure.Url() +
                          " --tls-ca ca.pem --observers 1 --script review.review");
  EXPECT_EQ(lead.status, 0) << lead.err;
  EXPECT_EQ(Wait(observer), 0) << Read(folder / "observer.err");
  EXPECT_THAT(lead.out, HasSubstr("observers in step: yes"));

  // Without the CA, or with a file that is not there, nothing connects.
  const Result untrusted =
      Run("lead --session tls --nats tls://127.0.0.1:" + std::to_string(secure.Port()));
  EXPECT_EQ(untrusted.status, 2);
  EXPECT_THAT(untrusted.err, ::testing::StartsWith("coreview: cannot connect to NATS at tls://"));
  const Result missing = Run("lead --session tls --nats " + secure.Url() + " --tls-ca nowhere.pem");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "coreview: cannot read the TLS CA file nowhere.pem\n");
}

}  // namespace
