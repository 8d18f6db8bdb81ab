// coreview with STEP files: inspect as text and JSON, load in scripts and
// --document, files that cannot be read (exit status 2, the file's name on
// standard error, nothing run), missing external references told, a
// session that goes on after a file it could not read, and Ctrl-C during an
// import.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "StepSamples.h"
#include "host/Terminal.h"
#include "support/NatsBuilt.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using vel::step::testing::kSamples;
using vel::step::testing::ReadBytes;
using vel::step::testing::SampleFolder;
using vel::step::testing::WriteBytes;

class CoreviewStepTest : public SampleFolder {
 protected:
  void SetUp() override {
    for (const char* sample : {"gearbox.step", "bolted-plate.step", "clamp/clamp.step",
                               "clamp/Pin.stp", "clamp/Jaw.stp"})
      Copy(sample);
    WriteBytes(folder / "bad.step", "not a model\n");
  }
};

// At a terminal, a long read shows how far it is on a line of its own, wiped
// before the tree comes; --quiet shows nothing of it.
class InspectAtATerminal : public SampleFolder, public ::testing::WithParamInterface<bool> {};

TEST_P(InspectAtATerminal, ShowsTheProgressOfALongReadUnlessQuiet) {
  const bool quiet = GetParam();
  const std::string file = (vel::step::testing::kSamples / "rack.step").string();
  std::vector<std::string> words = {COREVIEW, "inspect", file};
  if (quiet) words.push_back("--quiet");
  const auto run = coreview::testing::RunAtTerminal(folder, words, {});
  EXPECT_EQ(run.status, 0) << run.shown.substr(0, 2000);
  const std::size_t tree = run.shown.find("document rack (10101 entities");
  ASSERT_NE(tree, std::string::npos) << run.shown.substr(0, 2000);
  const std::string before = run.shown.substr(0, tree);
  if (quiet) {
    EXPECT_EQ(before, "");
  } else {
    EXPECT_THAT(before, StartsWith("\rcoreview: reading " + file + ": "));
    const std::string done = "coreview: reading " + file + ": 100%";
    EXPECT_THAT(before, ::testing::EndsWith(done + "\r" + std::string(done.size(), ' ') + "\r"));
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, InspectAtATerminal, ::testing::Values(false, true),
                         [](const auto& iInfo) { return iInfo.param ? "quiet" : "shown"; });

TEST_F(CoreviewStepTest, InspectPrintsTheIndentedTree) {
  const auto run = Coreview("inspect gearbox.step");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string header = "document gearbox (15 entities, 10 of them parts), sha256 ";
  ASSERT_THAT(run.out, StartsWith(header));
  EXPECT_THAT(run.out.substr(header.size(), 65), MatchesRegex("[0-9a-f]{64}\n"));
  // The two stages are instances of one assembly: the same tree below each.
  const std::string stage =
      "      Carter_\xc3\xb8"
      "60  part \"Casing\" #9ea3ad\n"
      "      Shaft_line  assembly \"Shaft line\"\n"
      "        Shaft  part \"Shaft\" #9ea3ad\n"
      "        Gear  part \"Gear\" #c7911c\n"
      "        Bearing.1  part \"Bearing\" #2659bf\n"
      "        Bearing.2  part \"Bearing\" #2659bf\n";
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
            "  Gearbox  assembly \"Gearbox\"\n    Input_stage  assembly \"Stage\"\n" + stage +
                "    Output_stage  assembly \"Stage\"\n" + stage);
}

// Whether the process has a handler of its own for the signal.
bool Catches(pid_t iProcess, int iSignal) {
  std::ifstream status("/proc/" + std::to_string(iProcess) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigCgt:"))
      return (std::stoull(line.substr(7), nullptr, 16) >> (iSignal - 1)) & 1;
  return false;
}

TEST_F(CoreviewStepTest, CtrlCAndHangUpEndAnImportAsTheyEndAnythingElse) {
  for (const int signal : {SIGINT, SIGHUP}) {
    const std::string out = (folder / "out.txt").string();
    const pid_t inspect = fork();
    ASSERT_GE(inspect, 0);
    if (inspect == 0) {
      std::signal(signal, SIG_DFL);
      const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(to, STDOUT_FILENO);
      const std::string rack = (kSamples / "rack.step").string();
      execl(COREVIEW, COREVIEW, "inspect", rack.c_str(), nullptr);
      _exit(127);
    }
    // The import is under way while OpenCASCADE's fault handlers are in
    // place: coreview catches SIGILL then only, with or without a sanitizer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool importing = false;
    while (!importing && waitpid(inspect, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      importing = Catches(inspect, SIGILL);
      if (!importing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(importing) << strsignal(signal) << ": the import ended or never began";
    kill(inspect, signal);
    ASSERT_EQ(waitpid(inspect, &status, 0), inspect);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << strsignal(signal) << ": " << (WIFEXITED(status) ? "exit status " : "signal ")
        << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    const std::string printed = ReadBytes(out);
    EXPECT_TRUE(printed.empty()) << strsignal(signal) << ": " << printed.size() << " bytes printed";
  }
}

// Every entity of the JSON, depth first.
void Collect(const Json& iEntity, const std::string& iParent, std::vector<const Json*>& oAll) {
  for (const Json& child : iEntity.at("children")) {
    EXPECT_EQ(child.at("path"), iParent + "/" + child.at("name").get<std::string>());
    oAll.push_back(&child);
    Collect(child, child.at("path"), oAll);
  }
}

TEST_F(CoreviewStepTest, InspectJsonGivesPathsThatSelectTakes) {
  const auto run = Coreview("inspect bolted-plate.step --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const Json document = Json::parse(run.out);
  EXPECT_EQ(document.at("document"), "bolted-plate");
  EXPECT_EQ(document.at("entities"), 9);
  EXPECT_EQ(document.at("parts"), 8);
  EXPECT_EQ(document.at("missing"), Json::array());
  std::vector<const Json*> entities;
  Collect(document, "bolted-plate", entities);
  ASSERT_EQ(entities.size(), 9u);
  std::string paths;
  for (const Json* entity : entities) {
    const std::string kind = entity->at("kind");
    EXPECT_TRUE(kind == "assembly" || kind == "part") << *entity;
    EXPECT_TRUE(entity->at("product").is_string()) << *entity;
    if (kind == "part") {
      EXPECT_TRUE(entity->at("children").empty()) << *entity;
    }
    paths.append(" ").append(entity->at("path").get<std::string>());
  }
  EXPECT_EQ(entities[6]->at("name"), "Bolt_M6_long");
  EXPECT_EQ(entities[6]->at("colour"), "#2659bf");
  WriteBytes(folder / "all.review",
             "load bolted-plate.step\nstart\nleader open bolted-plate\n"
             "leader select" +
                 paths + "\nexpect observer1 selection.count 9\n");
  const auto review = Coreview("run all.review");
  EXPECT_EQ(review.status, 0) << review.err;
}

TEST_F(CoreviewStepTest, MissingReferencesAreToldAndTheRestIsRead) {
  // Named relative to the working folder, the file's references are still found beside it.
  const auto whole = Coreview("inspect clamp/clamp.step");
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  fs::remove(folder / "clamp/Pin.stp");
  const std::string warning =
      "clamp/clamp.step: external reference 'Pin.stp' not found beside clamp.step: 2 parts have no "
      "shape\n";
  const auto inspect = Coreview("inspect clamp/clamp.step --json");
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  EXPECT_EQ(inspect.err, warning);
  const Json document = Json::parse(inspect.out);
  EXPECT_EQ(document.at("missing"),
            Json::parse(R"([{"file": "Pin.stp", "reason": "not found beside clamp.step"}])"));
  EXPECT_EQ(document.at("children")[0].at("children")[2].at("missing"), "Pin.stp");
  WriteBytes(folder / "clamp.review",
             "load clamp/clamp.step\nleader open clamp\nleader select clamp/Clamp/Pin#2\n");
  const auto review = Coreview("run clamp.review");
  EXPECT_EQ(review.status, 0) << review.err;
  EXPECT_EQ(review.err, warning);
}

TEST_F(CoreviewStepTest, ScriptsLoadFromTheirOwnFolderUnderTheNameGiven) {
  WriteBytes(folder / "reviews/box.review",
             "load ../gearbox.step as Box\nstart\nleader open Box\n"
             "leader select Box/Gearbox/Output_stage/Shaft_line/Gear\n"
             "expect observer2 selection [Box/Gearbox/Output_stage/Shaft_line/Gear]\n");
  const auto run = Coreview("run reviews/box.review");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("> load ../gearbox.step as Box\n"
                                  "    document Box: 15 entities, 10 of them parts\n"));
}

TEST_F(CoreviewStepTest, DocumentOptionLoadsBeforeTheScript) {
  WriteBytes(folder / "s.review",
             "start\nleader open gearbox\nleader open bolted-plate\n"
             "expect observer1 windows [gearbox,bolted-plate]\n");
  const auto run = Coreview("run s.review --document gearbox.step --document bolted-plate.step");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("> load gearbox.step\n"));
}

// A file that cannot be read: exit status 2, its name and why on standard
// error, and no state written.
struct UnreadCase {
  const char* name;
  std::string arguments;
  std::string script;  // s.review, when not empty
  std::string error;
};
void PrintTo(const UnreadCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class UnreadFileTest : public CoreviewStepTest, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(UnreadFileTest, StopsWithStatusTwoNamingTheFile) {
  if (vel::testing::NeedsNatsBuilt(GetParam().arguments)) GTEST_SKIP() << "built without NATS";
  if (!GetParam().script.empty()) WriteBytes(folder / "s.review", GetParam().script);
  const auto run = Coreview(GetParam().arguments);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, GetParam().error + "\n");
  EXPECT_FALSE(fs::exists(folder / "state.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadFileTest,
    ::testing::Values(
        UnreadCase{"inspectMissing", "inspect nothing.step", "",
                   "coreview: nothing.step: cannot be read (No such file or directory)"},
        UnreadCase{"inspectFolder", "inspect clamp", "",
                   "coreview: clamp: is a folder, not a STEP file"},
        UnreadCase{
            "inspectNotStep", "inspect bad.step", "",
            "coreview: bad.step: is not a STEP file (Line 2: Incorrect syntax: unexpected TYPE, "
            "expecting STEP)"},
        UnreadCase{"loadInAScript", "run s.review --json state.json",
                   "start\nload bad.step\nleader open bad\n",
                   "s.review:2: bad.step: is not a STEP file (Line 2: Incorrect syntax: "
                   "unexpected TYPE, expecting STEP)"},
        UnreadCase{"loadTwiceUnderOneName", "run s.review --json state.json",
                   "load gearbox.step\nload gearbox.step\n",
                   "s.review:2: gearbox.step: document 'gearbox' is defined already (load FILE as "
                   "NAME gives it another name)"},
        UnreadCase{"documentOption", "run s.review --document nothing.step --json state.json",
                   "start\n", "coreview: nothing.step: cannot be read (No such file or directory)"},
        UnreadCase{
            "documentOfAnObserver",
            "observe --session s --nats nats://127.0.0.1:1 --document bad.step", "",
            "coreview: bad.step: is not a STEP file (Line 2: Incorrect syntax: unexpected TYPE, "
            "expecting STEP)"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(CoreviewStepTest, TheShellGoesOnAfterAFileItCouldNotRead) {
  const auto run = Coreview(
      "shell",
      "load gearbox.step\nstart\nleader open gearbox\n"
      "leader select gearbox/Gearbox/Input_stage\nload bad.step\n"
      "load nothing.step as Other\n"
      "leader select-add gearbox/Gearbox/Output_stage\n"
      "expect observer1 selection [gearbox/Gearbox/Input_stage,gearbox/Gearbox/Output_stage]\n"
      "expect observer1 windows [gearbox]\n");
  // Piped input with bad lines ends with the status of bad input, the rest done.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err,
            "shell:5: bad.step: is not a STEP file (Line 2: Incorrect syntax: unexpected TYPE, "
            "expecting STEP)\nshell:6: nothing.step: cannot be read (No such file or "
            "directory)\n");
}

}  // namespace
