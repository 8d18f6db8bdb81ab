// An observer waiting for its leader, each participant a coreview process:
// one whose invite is not that of the leader it hears (the leader started
// again with a new invite file) is told so once, within a few of its frames,
// and waits on; one that hears no leader at all says now and then that it
// still waits, and gives up at --leader-wait with status 2; one whose leader
// is only slow to start is told nothing wrong and follows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DistributedFixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using coreview::testing::DistributedTest;
using coreview::testing::kCaseName;
using coreview::testing::Lines;
using coreview::testing::Read;
using coreview::testing::Write;

// How the leader of the observer's session comes, if it does.
enum class Leader {
  None,
  // Leading already, with an invite file of its own that the observer lacks.
  OfAnotherInvite,
  // Followed, then killed and started again with a new invite file.
  StartedAgainWithAnotherInvite,
  // With the observer's invite, once the observer has said that it still waits.
  SlowToStart,
};

struct WaitCase {
  const char* name;
  Leader leader;
  std::string leaderWait;
  int status;
  // Lines of the observer's (standard output and error together, {url}
  // standing for the server's), each told at least once; and texts never told.
  std::vector<std::string> told;
  std::vector<std::string> notTold;
  int mismatches;    // how often it says that its invite is not the leader's
  int stillWaiting;  // its "still waiting" lines, at least
};

// What a loaded machine may add to the time that a case takes.
constexpr std::chrono::seconds kSlowMachine{30};

void PrintTo(const WaitCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

const std::string kMismatch =
    "coreview: the invite does not match what is heard on session wait: its leader's frames are "
    "signed with another key (the leader may have started with a new invite: ask the leader for "
    "the current one)";
const std::string kWaiting = "coreview: waiting for the leader of session wait at {url}";

std::vector<WaitCase> Cases() {
  return {
      {"noLeaderAtAll",
       Leader::None,
       "3s",
       2,
       {kWaiting,
        "coreview: gave up waiting for the leader of session wait at {url}: not heard "
        "in 3 s (--leader-wait)"},
       {"does not match", "the session is over"},
       0,
       2},
      {"aStaleInvite",
       Leader::OfAnotherInvite,
       "4s",
       2,
       {kWaiting,
        "coreview: gave up waiting for the leader of session wait at {url}: not heard "
        "in 4 s (--leader-wait)"},
       {"taking part"},
       1,
       2},
      {"aLeaderStartedAgainWithANewInvite",
       Leader::StartedAgainWithAnotherInvite,
       "4s",
       0,
       {"coreview: taking part as observer1, following leader in session wait",
        "coreview: the leader is silent (for 1 s): waiting up to 4 s for it to come back",
        "coreview: the session is over: the leader has left (silent for 4 s)"},
       {"gave up"},
       1,
       1},
      {"aLeaderSlowToStart",
       Leader::SlowToStart,
       "30s",
       0,
       {kWaiting, "coreview: taking part as observer1, following leader in session wait",
        "coreview: the session is over: the leader has closed it"},
       {"does not match", "dropped a frame", "gave up"},
       0,
       1},
  };
}

// "4s" as the observer says it: "4 s".
std::string Spoken(const std::string& iSeconds) {
  return iSeconds.substr(0, iSeconds.size() - 1) + " s";
}

std::string WithUrl(std::string iLine, const std::string& iUrl) {
  if (const std::size_t at = iLine.find("{url}"); at != std::string::npos)
    iLine.replace(at, 5, iUrl);
  return iLine;
}

class LeaderWaitTest : public DistributedTest, public ::testing::WithParamInterface<WaitCase> {
 protected:
  // A leader of the session at its prompt, with that invite file.
  pid_t Lead(const std::string& iInvite, const std::string& iLabel) {
    const pid_t pid = StartTyped({"lead", "--session", "wait", "--nats", server.Url(), "--timeout",
                                  "1s", "--invite", iInvite},
                                 iLabel);
    EXPECT_TRUE(WaitFor(folder / iInvite, "\n")) << Read(folder / (iLabel + ".err"));
    return pid;
  }

  // Its exit status, or -1 when it has not ended by itself in that time
  // (it is killed then).
  int WaitAtMost(pid_t iPid, std::chrono::seconds iLimit) {
    const auto deadline = std::chrono::steady_clock::now() + iLimit;
    for (;;) {
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(iPid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          ended.si_pid == iPid)
        break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(iPid, SIGKILL);
        Wait(iPid);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Wait(iPid);
  }
};

TEST_P(LeaderWaitTest, IsToldWhatItWaitsForAndEndsAsSaid) {
  const WaitCase& given = GetParam();
  const std::string invite = InviteFile("wait");
  pid_t leader = 0;
  if (given.leader == Leader::OfAnotherInvite) leader = Lead("new.invite", "leader");
  if (given.leader == Leader::StartedAgainWithAnotherInvite) {
    // The first leader holds the observer's invite.
    leader = StartTyped({"lead", "--session", "wait", "--nats", server.Url(), "--timeout", "1s",
                         "--invite", invite},
                        "leader");
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t observer = Start({"observe", "--name", "observer1", "--invite", invite, "--nats",
                                server.Url(), "--timeout", "1s", "--leader-wait", given.leaderWait},
                               "observer");
  if (given.leader == Leader::StartedAgainWithAnotherInvite) {
    ASSERT_TRUE(WaitFor(folder / "observer.out", "taking part as observer1"))
        << Read(folder / "observer.err");
    kill(leader, SIGKILL);
    Wait(leader);
    Lead("new.invite", "again");
  }
  if (given.leader == Leader::SlowToStart) {
    ASSERT_TRUE(WaitFor(folder / "observer.err", "coreview: still waiting ("));
    Write(folder / "short.review", "start\nleader open Bracket\nend\n");
    leader = Start({"lead", "--session", "wait", "--nats", server.Url(), "--timeout", "1s",
                    "--invite", invite, "--observers", "1", "--script", "short.review"},
                   "leader");
  }
  const int status =
      WaitAtMost(observer, std::chrono::seconds(std::stoi(given.leaderWait)) + kSlowMachine);
  const auto waited = std::chrono::steady_clock::now() - started;
  const std::string out = Read(folder / "observer.out");
  const std::string err = Read(folder / "observer.err");
  const std::string told = out + err;
  EXPECT_EQ(status, given.status) << told;
  for (const std::string& line : given.told)
    EXPECT_THAT(told, HasSubstr(WithUrl(line, server.Url()) + "\n"));
  for (const std::string& text : given.notTold) EXPECT_THAT(told, Not(HasSubstr(text)));
  EXPECT_EQ(Count(err, kMismatch + "\n"), given.mismatches) << err;

  // Told now and then, each time how long it has waited, and for how long at most.
  const std::string prefix = "coreview: still waiting (";
  const std::string suffix = " s) for the leader of session wait at " + server.Url() +
                             ": giving up after " + Spoken(given.leaderWait);
  std::vector<int> seconds;
  for (const std::string& line : Lines(err))
    if (line.starts_with(prefix) && line.ends_with(suffix))
      seconds.push_back(std::stoi(line.substr(prefix.size())));
  EXPECT_GE(static_cast<int>(seconds.size()), given.stillWaiting) << err;
  EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end())) << err;

  if (given.leader == Leader::SlowToStart) {
    EXPECT_EQ(Wait(leader), 0) << Read(folder / "leader.err");
  }
  if (given.status == 2) {
    // It gave up no sooner than told, and said so last.
    EXPECT_GE(waited, std::chrono::seconds(std::stoi(given.leaderWait)));
    const std::vector<std::string> lines = Lines(err);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), HasSubstr("gave up waiting")) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Observers, LeaderWaitTest, ::testing::ValuesIn(Cases()), kCaseName);

}  // namespace
