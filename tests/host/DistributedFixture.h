// What the tests that run coreview between processes share: a nats-server of
// the test's own on loopback, a folder per case, coreview in the background
// with its outputs in files, the leader that writes its observers' invite,
// and a long review of every kind of leader action.
#pragma once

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
#include "NatsServer.h"

namespace coreview::testing {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The JSON state without the messages counts, which differ by design.
inline Json WithoutCounts(Json iState) {
  for (Json& participant : iState["participants"]) participant.erase("messages");
  return iState;
}

inline std::vector<std::string> LinesOf(const std::string& iText, const std::string& iParticipant) {
  std::vector<std::string> lines;
  std::istringstream in(iText);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(iParticipant + ": ", 0) == 0) lines.push_back(line);
  return lines;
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
    for (pid_t pid : background) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(folder);
  }

  void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

  Result Run(const std::string& iArguments, const std::string& iEnvironment = "") {
    return coreview::testing::RunCoreview(folder, "", iEnvironment, iArguments, "/dev/null");
  }

  // coreview with these arguments in the background, its output in files
  // named after iLabel.
  pid_t Start(const std::vector<std::string>& iArguments, const std::string& iLabel) {
    std::vector<std::string> words = {COREVIEW};
    words.insert(words.end(), iArguments.begin(), iArguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = (folder / (iLabel + ".out")).string();
    const std::string err = (folder / (iLabel + ".err")).string();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (!freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
          !freopen(err.c_str(), "w", stderr))
        _exit(126);
      execv(COREVIEW, argv.data());
      _exit(127);
    }
    background.push_back(pid);
    return pid;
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

  // Until iFile holds iText, for at most 20 seconds.
  static void WaitFor(const fs::path& iFile, const std::string& iText) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Read(iFile).find(iText) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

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

  vel::testing::NatsServer server;
  fs::path folder;
  std::vector<pid_t> background;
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
