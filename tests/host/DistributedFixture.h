// The fixture of the tests that run coreview with every participant a process
// of its own, through a nats-server of the test's own on loopback: a folder
// for each case, processes in the background with their outputs in files,
// some with a standard input that the test types into as a person would; the
// invites that sessions take part with, and a long review of every kind of
// leader action.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "CoreviewFixture.h"
#include "Invites.h"
#include "NatsServer.h"
#include "support/FrameFixture.h"
#include "vel/service/Invite.h"

namespace coreview::testing {

using Json = nlohmann::json;

// The JSON state without who takes part and how, which only a review
// between processes tells.
inline Json WithoutPresence(Json iState) {
  iState.erase("presence");
  return iState;
}

// Nor the messages counts, which differ by design.
inline Json WithoutCounts(Json iState) {
  for (Json& participant : iState["participants"]) participant.erase("messages");
  return WithoutPresence(std::move(iState));
}

class DistributedTest : public ::testing::Test {
 protected:
  DistributedTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("distributed_") + test->name() + "_" + std::to_string(getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    folder = fs::path(::testing::TempDir()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Observers keep their keys in the test's folder. Each test runs in a
    // process of its own.
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  }
  ~DistributedTest() override {
    for (const auto& [pid, input] : typed) close(input);
    for (pid_t pid : background) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(folder);
  }

  void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

  Result Run(const std::string& iArguments, const std::string& iEnvironment = "") {
    return RunCoreview(folder, "", iEnvironment, iArguments, "/dev/null");
  }

  // coreview with these arguments in the background, its output in files
  // named after iLabel, its standard input from iInput; run by iLauncher
  // when one is given (its words before coreview's).
  pid_t Start(const std::vector<std::string>& iArguments, const std::string& iLabel,
              const std::string& iInput = "/dev/null",
              const std::vector<std::string>& iLauncher = {}) {
    ChildSetup child;
    child.words = iLauncher;
    child.words.push_back(COREVIEW);
    child.words.insert(child.words.end(), iArguments.begin(), iArguments.end());
    child.folder = folder;
    child.input = iInput;
    child.output = (folder / (iLabel + ".out")).string();
    child.error = (folder / (iLabel + ".err")).string();
    const pid_t pid = vel::testing::Must(StartChild(child));
    background.push_back(pid);
    return pid;
  }
  // Its clock an hour behind this machine's, as on a machine set wrong (the
  // steady clock left as it is).
  static std::vector<std::string> HourBehind() {
    return {"/usr/bin/env", "FAKETIME_DONT_FAKE_MONOTONIC=1", "/usr/bin/faketime", "-f", "-1h"};
  }

  // The same, its standard input a pipe that Type writes into.
  pid_t StartTyped(const std::vector<std::string>& iArguments, const std::string& iLabel) {
    const fs::path input = folder / (iLabel + ".in");
    EXPECT_EQ(mkfifo(input.c_str(), 0600), 0);
    const pid_t pid = Start(iArguments, iLabel, input.string());
    // Meets the child's own opening of the pipe; processes started later
    // must not hold it open, or its end would never come.
    typed[pid] = open(input.c_str(), O_WRONLY | O_CLOEXEC);
    return pid;
  }
  void Type(pid_t iPid, const std::string& iLine) {
    const std::string line = iLine + "\n";
    EXPECT_EQ(write(typed.at(iPid), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The end of its input, as Ctrl-D at a prompt.
  void EndInput(pid_t iPid) {
    close(typed.at(iPid));
    typed.erase(iPid);
  }

  int Wait(pid_t iPid) {
    int status = 0;
    waitpid(iPid, &status, 0);
    std::erase(background, iPid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The leader of iSession in the background, writing its observers' invite
  // to invite.txt, and the options of an observer that takes part with it.
  pid_t StartLeader(const std::string& iSession, std::vector<std::string> iArguments,
                    const std::string& iLabel) {
    fs::remove(folder / "invite.txt");
    std::vector<std::string> lead = {"lead",       "--session", iSession,    "--nats",
                                     server.Url(), "--invite",  "invite.txt"};
    lead.insert(lead.end(), iArguments.begin(), iArguments.end());
    const pid_t pid = Start(lead, iLabel);
    WaitFor(folder / "invite.txt", "\n");
    return pid;
  }
  std::vector<std::string> Observe(const std::string& iName) const {
    return {"observe", "--name", iName, "--invite", "invite.txt", "--nats", server.Url()};
  }

  // The file of iSession's invite (its whole name), made once as a leader
  // makes it, its key kept in this test's state folder: a leader given it
  // reads it again, as one that starts again does, so that its observers may
  // come before it.
  std::string InviteFile(const std::string& iSession) const {
    const fs::path file = folder / (iSession + ".invite");
    if (!fs::exists(file)) MakeInvite(file, iSession);
    return file.string();
  }
  static vel::Invite MakeInvite(const fs::path& iFile, const std::string& iSession) {
    Options options;
    options.invite = iFile.string();
    std::unique_ptr<LeaderKeyFile> key;
    return vel::testing::Must(LeaderInvite(options, iSession, key));
  }

  // Until iFile holds iText (at least iCount times), for at most 30 seconds;
  // whether it does.
  static bool WaitFor(const fs::path& iFile, const std::string& iText, int iCount = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count(Read(iFile), iText) < iCount) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static int Count(const std::string& iText, const std::string& iPart) {
    int count = 0;
    for (std::size_t at = iText.find(iPart); at != std::string::npos;
         at = iText.find(iPart, at + iPart.size()))
      ++count;
    return count;
  }

  vel::testing::NatsServer server;
  fs::path folder;
  std::vector<pid_t> background;
  std::map<pid_t, int> typed;  // the pipes that Type writes into
};

// The timeout of the sessions that a test leads at a prompt.
inline constexpr const char* kTimeout = "2s";

// The last line that the who command printed for that participant.
inline std::string WhoLine(const std::string& iOutput, const std::string& iName) {
  std::string found;
  std::istringstream in(
      iOutput.substr(std::min(iOutput.rfind("participant  role"), iOutput.size())));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(iName + " ", 0) == 0) found = line;
  return found;
}

// A leader at its prompt, typed at through a pipe, and observers of its
// session, each a process of its own.
class PromptedReviewTest : public DistributedTest {
 protected:
  std::vector<std::string> Session(const std::string& iId, std::vector<std::string> iMore = {},
                                   const std::string& iTimeout = kTimeout) const {
    std::vector<std::string> words = {"--session", iId,      "--nats",   server.Url(),
                                      "--timeout", iTimeout, "--invite", InviteFile(iId)};
    words.insert(words.end(), iMore.begin(), iMore.end());
    return words;
  }

  pid_t Observe(const std::string& iName, const std::vector<std::string>& iSession,
                const std::string& iLabel = "", const std::vector<std::string>& iLauncher = {}) {
    std::vector<std::string> words = {"observe", "--name", iName, "--json", iName + ".json"};
    words.insert(words.end(), iSession.begin(), iSession.end());
    return Start(words, iLabel.empty() ? iName : iLabel, "/dev/null", iLauncher);
  }

  // Until the leader has told that each takes part.
  void Joined(const std::vector<std::string>& iNames) {
    for (const std::string& name : iNames)
      ASSERT_TRUE(
          WaitFor(folder / "leader.out", "coreview: " + name + " takes part in the co-review"))
          << Read(folder / "leader.out") << Read(folder / (name + ".err"));
  }

  // A leader at its prompt, the test typing its commands.
  pid_t Lead(const std::vector<std::string>& iSession) {
    std::vector<std::string> words = {"lead", "--json", "leader.json"};
    words.insert(words.end(), iSession.begin(), iSession.end());
    return StartTyped(words, "leader");
  }

  // Types a command and waits for the state line that follows it.
  void Command(pid_t iLeader, const std::string& iLine) {
    // Done once the status line after the step's own echo shows: the leader
    // also prints one unasked, when it starts.
    const std::string echo = "> " + iLine + "\n";
    const fs::path out = folder / "leader.out";
    const int before = Count(Read(out), echo);
    Type(iLeader, iLine);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::string shown = Read(out);
         Count(shown, echo) <= before ||
         shown.find("observers in step:", shown.rfind(echo)) == std::string::npos;
         shown = Read(out)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << iLine << "\n"
                                                            << shown << Read(folder / "leader.err");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // A leader and two observers of a running co-review, Bracket open.
  std::tuple<pid_t, pid_t, pid_t> LeadTwo(const std::string& iSession,
                                          const std::string& iTimeout = kTimeout) {
    const pid_t leader = Lead(Session(iSession, {}, iTimeout));
    const pid_t first = Observe("observer1", Session(iSession, {}, iTimeout));
    const pid_t second = Observe("observer2", Session(iSession, {}, iTimeout));
    Joined({"observer1", "observer2"});
    Command(leader, "start");
    Command(leader, "leader open Bracket");
    return {leader, first, second};
  }

  // Whether the who command comes to show that participant's line ending so
  // (or, iEnd empty, no line of it), typed again now and then for a while.
  bool WhoSays(pid_t iLeader, const std::string& iName, const std::string& iEnd) {
    const int before = Count(Read(folder / "leader.out"), "participant  role");
    for (int attempt = 1; attempt <= 300; ++attempt) {
      Type(iLeader, "who");
      if (!WaitFor(folder / "leader.out", "participant  role", before + attempt)) return false;
      const std::string line = WhoLine(Read(folder / "leader.out"), iName);
      if (iEnd.empty() ? line.empty()
                       : line.size() >= iEnd.size() &&
                             line.compare(line.size() - iEnd.size(), iEnd.size(), iEnd) == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Ends the leader's input; its state once it has closed the session.
  Json Quit(pid_t iLeader) {
    EndInput(iLeader);
    EXPECT_EQ(Wait(iLeader), 0) << Read(folder / "leader.err");
    return Json::parse(Read(folder / "leader.json"));
  }

  // Each observer's own account equals what the leader last saw of it. An
  // observer still reading a flood's backlog may find a gap in it after its
  // last report and take a resynchronization: iReceivedSettled false leaves
  // out how many frames each received.
  void ExpectOwnAccounts(const Json& iLeaderState, const std::vector<pid_t>& iObservers,
                         bool iReceivedSettled = true) {
    for (pid_t observer : iObservers) EXPECT_EQ(Wait(observer), 0);
    for (std::size_t i = 1; i < iLeaderState["participants"].size(); ++i) {
      Json seen = iLeaderState["participants"][i];
      const std::string name = seen["name"];
      Json own = Json::parse(Read(folder / (name + ".json")))["participants"][0];
      if (!iReceivedSettled) {
        own["messages"].erase("received");
        seen["messages"].erase("received");
      }
      EXPECT_EQ(own, seen) << name << "\n"
                           << Read(folder / "leader.err") << Read(folder / (name + ".err"));
    }
  }
};

// A long review of every kind of leader action, the same for every seed.
inline std::string LongScript(int iActions) {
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

}  // namespace coreview::testing
