// coreview-studio between processes, through a nats-server of the test's own
// on loopback: a leader's and an observer's window in processes of their own
// end in step; a window in this process, driven or followed, shows what the
// session service knows (who takes part, the connection, whether it is in
// step); no server, refused credentials, a refused name and bad input are
// told in the window and on standard error.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "Display.h"
#include "DistributedModes.h"
#include "FollowFrame.h"
#include "HeaderActions.h"
#include "Invites.h"
#include "LeaderShownReview.h"
#include "NatsServer.h"
#include "NoticeBanner.h"
#include "ObserverShownReview.h"
#include "Options.h"
#include "Platform.h"
#include "PresencePanel.h"
#include "StepFileChooser.h"
#include "StudioFixture.h"
#include "host/Files.h"
#include "support/FrameFixture.h"
#include "vel/service/Invite.h"
#include "vel/service/ModelSeal.h"

namespace studio::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Generous: the machine may be loaded, and the programs start Qt each.
constexpr int kPatience = 90'000;

// coreview-studio in a process of its own, in the test's folder, its outputs
// in LABEL.out and LABEL.err there; killed if it is still running at the end.
class StudioProcess {
 public:
  // iProgram: coreview-studio, or coreview; its standard input from iInput.
  StudioProcess(const fs::path& iFolder, const std::string& iLabel,
                const std::vector<std::string>& iArguments, const char* iProgram = COREVIEW_STUDIO,
                const std::string& iInput = "/dev/null")
      : _out(iFolder / (iLabel + ".out")), _err(iFolder / (iLabel + ".err")) {
    coreview::ChildSetup child;
    child.words = {iProgram};
    child.words.insert(child.words.end(), iArguments.begin(), iArguments.end());
    child.folder = iFolder;
    child.input = iInput;
    child.output = _out.string();
    child.error = _err.string();
    _pid = vel::testing::Must(coreview::StartChild(child));
  }
  StudioProcess(const StudioProcess&) = delete;
  StudioProcess& operator=(const StudioProcess&) = delete;
  ~StudioProcess() {
    if (_status) return;
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
  }

  // Its exit status once it has ended by itself, -1 when it ended by a
  // signal or did not end in time; this process's windows go on meanwhile.
  int Wait() {
    if (!_status) {
      int raw = 0;
      if (!QTest::qWaitFor([&] { return waitpid(_pid, &raw, WNOHANG) == _pid; }, kPatience)) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &raw, 0);
      }
      _status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return *_status;
  }
  // Stops (SIGSTOP) or resumes (SIGCONT) it, as a debugger or a laptop's lid would.
  void Signal(int iSignal) const { kill(_pid, iSignal); }
  // Asks it to stop as Ctrl-C does; its exit status.
  int Stop() {
    if (!_status) kill(_pid, SIGTERM);
    return Wait();
  }
  std::string Out() const { return coreview::testing::Read(_out); }
  std::string Err() const { return coreview::testing::Read(_err); }
  // Until its standard output (or error) holds iText.
  bool WaitFor(const std::string& iText, bool iError = false) const {
    return QTest::qWaitFor(
        [&] { return (iError ? Err() : Out()).find(iText) != std::string::npos; }, kPatience);
  }

 private:
  fs::path _out;
  fs::path _err;
  pid_t _pid = -1;
  std::optional<int> _status;
};

std::size_t Colours(const QImage& iImage) {
  std::set<QRgb> colours;
  for (int y = 0; y < iImage.height(); y += 2)
    for (int x = 0; x < iImage.width(); x += 2) colours.insert(iImage.pixel(x, y));
  return colours.size();
}

Json WithoutCounts(Json iParticipant) {
  iParticipant.erase("messages");
  return iParticipant;
}

class StudioSession : public StudioWindows {
 protected:
  StudioSession()
      : folder(fs::path(::testing::TempDir()) /
               ("studio_session_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()))) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Observers keep their keys in the test's folder.
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    // What the program leaves out of its standard error, as it does.
    QuietScreenNotes();
  }
  ~StudioSession() override {
    studio.reset();
    leader.reset();
    observer.reset();
    coreview::ReleaseTrace();
    fs::remove_all(folder);
  }

  void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

  // The session's invite, in a file that only its owner reads, made as a
  // leader makes it, its key kept in the test's state folder: the leader
  // given it reads it again, as one that starts again does, so that its
  // observers may start first.
  std::string Invite(const std::string& iSession) {
    std::string file = iSession + ".invite";
    if (!invites.count(iSession)) {
      coreview::Options options;
      options.invite = (folder / file).string();
      std::unique_ptr<coreview::LeaderKeyFile> key;
      invites.emplace(iSession, vel::testing::Must(coreview::LeaderInvite(options, iSession, key)));
    }
    return file;
  }
  std::vector<std::string> Session(const std::string& iSession) {
    return {"--session", iSession, "--nats", server.Url(), "--invite", Invite(iSession)};
  }
  std::vector<std::string> Words(std::vector<std::string> iFirst,
                                 const std::vector<std::string>& iMore) const {
    iFirst.insert(iFirst.end(), iMore.begin(), iMore.end());
    return iFirst;
  }
  vel::DistributedSettings Settings(const std::string& iSession) {
    vel::DistributedSettings settings;
    settings.session = iSession;
    settings.nats.url = server.Url();
    Invite(iSession);
    const vel::Invite& invite = invites.at(iSession);
    settings.secret = invite.secret;
    settings.leaderKey = invite.leaderKey;
    // The leader's key, as a leader of this machine started again finds it.
    const std::unique_ptr<coreview::LeaderKeyFile> key = vel::testing::Must(
        coreview::LeaderKeyFile::Open(iSession, invite.leaderKey, "the test's invite"));
    settings.signing = key->Key();
    settings.epoch = key->Epoch();
    return settings;
  }
  void Write(const std::string& iFile, std::string_view iText) const {
    coreview::testing::Write(folder / iFile, iText);
  }

  // This process's participant, in a window of its own.
  void Observe(const std::string& iSession, const std::string& iName) {
    vel::testing::Must(coreview::PreparePlatform(nullptr, false));
    coreview::ObserverOptions options;
    options.settings = Settings(iSession);
    options.name = iName;
    observer = vel::testing::Must(
        ObserverShownReview::Open(options, ObserverShownReview::Models{}, followed, errors));
    studio = std::make_unique<Studio>(*observer);
    studio->Show();
  }
  // iTimeout: a silent observer has left after that long (away after a third).
  void Lead(const std::string& iSession,
            std::optional<std::chrono::milliseconds> iTimeout = std::nullopt) {
    vel::testing::Must(coreview::PreparePlatform(nullptr, false));
    coreview::LeaderOptions options;
    options.settings = Settings(iSession);
    if (iTimeout) options.settings.SetTimeout(*iTimeout);
    leader = vel::testing::Must(LeaderShownReview::Open(options, timeline, errors));
    studio = std::make_unique<Studio>(*leader);
    studio->Show();
  }
  // The leader's command as its window's gesture would give it; until done.
  void Command(const std::string& iLine) {
    bool done = false;
    const auto command = coreview::ParseLine(iLine);
    ASSERT_TRUE(command && *command) << command.GetStatus().Why();
    leader->Submit("test", **command, [&](const vel::Status& iDone) {
      done = true;
      EXPECT_TRUE(iDone) << iDone.Why();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kPatience)) << iLine;
  }

  QString Presence(const std::string& iParticipant, const char* iField) {
    const PresencePanel& panel = Window(iParticipant).Presence();
    return std::string_view(iField) == "participants" ? panel.Participants()
                                                      : panel.Field(iField)->text();
  }
  ::testing::AssertionResult WaitForPresence(const std::string& iParticipant, const char* iField,
                                             const std::string& iBeginning) {
    if (QTest::qWaitFor(
            [&] { return Presence(iParticipant, iField).startsWith(iBeginning.c_str()); },
            kPatience))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << iField << " shows \"" << Presence(iParticipant, iField).toStdString() << "\"";
  }

  fs::path folder;
  std::map<std::string, vel::Invite> invites;  // by session
  vel::testing::NatsServer server;
  std::ostringstream followed;
  std::ostringstream timeline;
  std::ostringstream errors;
  std::unique_ptr<ObserverShownReview> observer;
  std::unique_ptr<LeaderShownReview> leader;
};

constexpr const char* kReview =
    "start\n"
    "leader open Bracket\n"
    "leader select Bracket/Body/Pad.1 Bracket/Body/Hole.4\n"
    "leader edit Bracket/Body/Pocket.2\n"
    "leader workbench PartDesign\n"
    "expect observer1 selection [Bracket/Body/Pad.1, Bracket/Body/Hole.4]\n"
    "expect observer1 uiActive Bracket/Body/Pocket.2\n"
    "expect inStep true\n"
    "leader workbench Assembly\n";

TEST_F(StudioSession, ALeaderAndAnObserverInProcessesOfTheirOwnEndInStep) {
  Write("review.review", std::string(kReview) + "end\n");
  StudioProcess follower(folder, "observer",
                         Words({"observe", "--name", "observer1", "--json", "observer.json",
                                "--screenshots", "pictures"},
                               Session("two")));
  ASSERT_TRUE(follower.WaitFor("waiting for the leader")) << follower.Err();
  StudioProcess lead(folder, "leader",
                     Words({"lead", "--observers", "1", "--script", "review.review", "--json",
                            "leader.json", "--screenshots", "leader-pictures"},
                           Session("two")));
  ASSERT_EQ(lead.Wait(), 0) << lead.Err();
  EXPECT_THAT(lead.Out(),
              HasSubstr("observer1  selection [Bracket/Body/Pad.1,Bracket/Body/Hole.4]"));
  EXPECT_THAT(lead.Out(), HasSubstr("observers in step: yes"));
  // The leader's end closes the session; the observer's window stays until it
  // is closed (here: stopped, as Ctrl-C does).
  ASSERT_TRUE(follower.WaitFor("the session is over")) << follower.Err();
  ASSERT_EQ(follower.Stop(), 0) << follower.Err();
  EXPECT_EQ(follower.Err(), "");

  const Json led = Json::parse(coreview::testing::Read(folder / "leader.json"));
  const Json followedState = Json::parse(coreview::testing::Read(folder / "observer.json"));
  EXPECT_TRUE(led["inStep"].get<bool>());
  ASSERT_EQ(led["participants"].size(), 2u);
  EXPECT_EQ(WithoutCounts(followedState["participants"][0]), WithoutCounts(led["participants"][1]));
  EXPECT_EQ(followedState["participants"][0]["workbench"], "Assembly");

  // A picture each time the observer's frame changed, the last one showing it all.
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(folder / "pictures"))
    pictures.push_back(entry.path());
  std::sort(pictures.begin(), pictures.end());
  ASSERT_GE(pictures.size(), 4u) << "joined, started, opened, selected...";
  EXPECT_EQ(pictures.back().filename().string().substr(3), "-observer1.png");
  for (const fs::path& picture : pictures) {
    const QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull()) << picture;
    EXPECT_GT(Colours(image), 20u) << picture << " is blank";
  }
  // One for each step of the script that acts.
  EXPECT_TRUE(fs::exists(folder / "leader-pictures" / "007-leader.png"));
  EXPECT_FALSE(fs::exists(folder / "leader-pictures" / "008-leader.png"));
}

TEST_F(StudioSession, AnObserversWindowFollowsALeaderInAnotherProcess) {
  Observe("follow", "observer1");
  EXPECT_EQ(Presence("observer1", "role"), "observer");
  EXPECT_EQ(Presence("observer1", "inStep"), "not taking part yet");
  EXPECT_EQ(Presence("observer1", "progress"), "awaiting the leader's welcome");
  Write("review.review", kReview);
  StudioProcess lead(
      folder, "leader",
      Words({"lead", "--observers", "1", "--script", "review.review"}, Session("follow")));
  ASSERT_EQ(lead.Wait(), 0) << lead.Err();
  ASSERT_TRUE(WaitForPresence("observer1", "connection", "lost: the session is over"));

  EXPECT_EQ(TreeSelection("observer1", "Bracket"),
            (std::vector<std::string>{"Bracket/Body/Pad.1", "Bracket/Body/Hole.4"}));
  const QModelIndex uiActive = Item("observer1", "Bracket", "Bracket/Body/Pocket.2");
  EXPECT_TRUE(uiActive.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(Presence("observer1", "leader"), "leader");
  // The end in the window: who ended it, and nobody there any more.
  EXPECT_EQ(Presence("observer1", "participants"), "nobody connected");
  EXPECT_EQ(Presence("observer1", "inStep"), "no longer followed: the session is over");
  EXPECT_EQ(Status("observer1"), "the session is over: the leader has closed it");
  EXPECT_TRUE(Window("observer1").Notice().isVisible());
  EXPECT_EQ(Window("observer1").Notice().Title(), "The co-review has ended");
  EXPECT_EQ(Window("observer1").Notice().Message(),
            "The session is over: the leader has closed it.");
  EXPECT_FALSE(Window("observer1").Follow().Framed());
  // The window lives on after its session: the co-review is over here too,
  // and what its role refused is the person's again.
  EXPECT_TRUE(Window("observer1").Headers().Find("FileClose")->isEnabled());
  EXPECT_EQ(observer->Review().State().workbench, "Assembly");
  EXPECT_THAT(followed.str(),
              HasSubstr("coreview-studio: taking part as observer1, following leader in session "
                        "follow\n"));
  EXPECT_THAT(followed.str(),
              HasSubstr("coreview-studio: the session is over: the leader has closed it\n"));
  EXPECT_EQ(errors.str(), "");
}

// The person drives this process's leader; an observer in a process of its
// own follows, through a server that goes away for a while.
TEST_F(StudioSession, ALeadersGesturesReachAnObserverProcessThroughAServerThatComesBack) {
  // Long enough that a paused observer is seen away before it is taken for gone.
  Lead("drive", std::chrono::seconds(6));
  EXPECT_EQ(Presence("leader", "participants"), "leader");
  bool gathered = false;
  leader->GatherObservers(1, [&](const vel::Status& iStatus) {
    gathered = true;
    EXPECT_TRUE(iStatus) << iStatus.Why();
  });
  // The window goes on while it waits, and says for what and who came so far.
  ASSERT_TRUE(WaitForPresence(
      "leader", "progress",
      "waiting for 1 observer to join session drive at " + server.Url() + ": 0 so far"));
  StudioProcess follower(
      folder, "observer",
      Words({"observe", "--name", "observer1", "--json", "observer.json"}, Session("drive")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gathered; }, kPatience)) << follower.Err();
  EXPECT_THAT(Presence("leader", "connection").toStdString(), HasSubstr("connected to "));
  // Its state is asked for as it comes: the verdict counts it before any step.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return leader->State().Find("observer1") != nullptr; }, kPatience));
  ASSERT_TRUE(WaitForPresence("leader", "participants", "leader, observer1 (connected, in step)"));
  Command("start");
  Command("leader open Bracket");
  Click("leader", "Bracket", "Bracket/Body/Pad.1");
  Click("leader", "Bracket", "Bracket/Body/Fillet.3", Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const coreview::ParticipantState* state = leader->State().Find("observer1");
        return state && state->selection.size() == 2;
      },
      kPatience));
  EXPECT_EQ(Presence("leader", "inStep"), "observers in step: yes");
  EXPECT_EQ(Presence("leader", "progress"), "ready");
  // Who looks on its own, as its state tells, and who follows again.
  Command("observer1 select Bracket/Body/Hole.4");
  ASSERT_TRUE(WaitForPresence("leader", "participants",
                              "leader, observer1 (connected, looks on its own: selection)"));
  Command("observer1 follow again");
  ASSERT_TRUE(WaitForPresence("leader", "participants", "leader, observer1 (connected, follows)"));
  EXPECT_EQ(leader->State().Find("observer1")->selection.size(), 2u);

  // A late joiner, between two gestures: brought in step, and counted in the
  // verdict as soon as it takes part.
  StudioProcess late(
      folder, "late",
      Words({"observe", "--name", "observer2", "--timeout", "6s"}, Session("drive")));
  ASSERT_TRUE(WaitForPresence("leader", "participants",
                              "leader, observer1 (connected, follows), observer2 (connected"))
      << late.Err();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const coreview::ParticipantState* state = leader->State().Find("observer2");
        return state && state->selection.size() == 2;
      },
      kPatience));
  ASSERT_TRUE(WaitForPresence("leader", "participants",
                              "leader, observer1 (connected, follows), observer2 (connected, "
                              "follows)"));
  EXPECT_EQ(Presence("leader", "inStep"), "observers in step: yes");

  // Paused, it is away and still counted; resumed, connected again; gone, left
  // and no longer counted.
  late.Signal(SIGSTOP);
  ASSERT_TRUE(WaitForPresence("leader", "participants",
                              "leader, observer1 (connected, follows), observer2 (away"));
  late.Signal(SIGCONT);
  ASSERT_TRUE(WaitForPresence("leader", "participants",
                              "leader, observer1 (connected, follows), observer2 (connected"));
  ASSERT_EQ(late.Stop(), 0) << late.Err();
  ASSERT_TRUE(WaitForPresence("leader", "participants",
                              "leader, observer1 (connected, follows), observer2 (left)"));
  EXPECT_EQ(Presence("leader", "inStep"), "observers in step: yes");

  // Cut off, the leader knows nothing of its observers: it says so, and
  // says when it is back.
  server.Stop();
  ASSERT_TRUE(WaitForPresence("leader", "connection", "reconnecting to "));
  EXPECT_EQ(Presence("leader", "participants"), "leader, observer1 (unknown), observer2 (unknown)");
  EXPECT_EQ(Presence("leader", "inStep"), "unknown while the connection is lost");
  EXPECT_TRUE(Window("leader").Error().isVisible());
  EXPECT_EQ(Window("leader").Error().Title(), "Connection lost");
  EXPECT_THAT(Window("leader").Error().Message().toStdString(),
              HasSubstr("How the others stand is unknown until it is back."));
  ASSERT_TRUE(server.Start()) << server.Error();
  ASSERT_TRUE(WaitForPresence("leader", "connection", "connected to "));
  EXPECT_FALSE(Window("leader").Error().isVisible());
  EXPECT_EQ(Status("leader"), "Connected to the NATS server again");
  Click("leader", "Bracket", "Bracket/Sketches/Sketch.1");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const coreview::ParticipantState* state = leader->State().Find("observer1");
        return state && state->selection == std::vector<std::string>{"Bracket/Sketches/Sketch.1"};
      },
      kPatience))
      << follower.Err();
  // Each observer brought in step again after the server came back counts
  // once it has answered since.
  EXPECT_TRUE(WaitForPresence("leader", "inStep", "observers in step: yes"));

  // Closing the leader's window closes the session.
  Window("leader").close();
  studio.reset();
  leader.reset();
  ASSERT_TRUE(follower.WaitFor("the session is over")) << follower.Err();
  ASSERT_EQ(follower.Stop(), 0);
  const Json state = Json::parse(coreview::testing::Read(folder / "observer.json"));
  EXPECT_EQ(state["participants"][0]["selection"], Json::array({"Bracket/Sketches/Sketch.1"}));
}

// An observer's window follows a leader at coreview's prompt: its person's
// own click stops it following, and Esc follows the leader again, brought
// in step by the leader.
TEST_F(StudioSession, AnObserverThatLooksOnItsOwnFollowsAgainWithEsc) {
  const fs::path input = folder / "leader.in";
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  StudioProcess lead(folder, "leader", Words({"lead"}, Session("again")), COREVIEW, input);
  const int typed = open(input.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(typed, 0);
  const auto type = [typed](const std::string& iLines) {
    EXPECT_EQ(write(typed, iLines.data(), iLines.size()), static_cast<ssize_t>(iLines.size()));
  };
  Observe("again", "observer1");
  ASSERT_TRUE(WaitForPresence("observer1", "inStep", "in step with the leader")) << lead.Err();
  type("start\nleader open Bracket\nleader select Bracket/Body/Pad.1\n");
  const std::vector<std::string> leaders{"Bracket/Body/Pad.1"};
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Window("observer1").FindWindow("Bracket") &&
               TreeSelection("observer1", "Bracket") == leaders;
      },
      kPatience))
      << lead.Err();
  EXPECT_EQ(Window("observer1").Follow().Text(), "Following leader");

  Click("observer1", "Bracket", "Bracket/Body/Hole.4");
  EXPECT_EQ(Window("observer1").Follow().Text(),
            "You stopped following leader: you look at your own selection.");
  EXPECT_EQ(Presence("observer1", "inStep"), "not in step: looks on its own: selection");
  EXPECT_EQ(Presence("observer1", "participants"),
            "leader (connected), observer1 (looks on its own: selection)");

  Focus("observer1");
  QTest::keyClick(&Tree("observer1", "Bracket"), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return TreeSelection("observer1", "Bracket") == leaders &&
               Presence("observer1", "inStep") == "in step with the leader";
      },
      kPatience))
      << Presence("observer1", "inStep").toStdString();
  EXPECT_EQ(Window("observer1").Follow().Text(), "Following leader");
  EXPECT_TRUE(lead.WaitFor("coreview: observer1 follows the leader again")) << lead.Out();
  close(typed);
  EXPECT_EQ(lead.Wait(), 0) << lead.Err();
  EXPECT_EQ(errors.str(), "");
}

// An observer without the leader's STEP file says which it lacks; "Open a
// copy..." takes a file only when it is the leader's (its digest), and the
// leader's window of it opens at once.
TEST_F(StudioSession, AnObserverThatLacksADocumentOpensACopyAndJoinsItsWindow) {
  const fs::path model = fs::path(MODELS) / "gearbox.step";
  if (!fs::exists(model)) GTEST_SKIP() << "no STEP support: no sample models";
  fs::copy_file(model, folder / "my-gearbox.step");
  const fs::path input = folder / "leader.in";
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  StudioProcess lead(folder, "leader", Words({"lead"}, Session("copy")), COREVIEW, input);
  const int typed = open(input.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(typed, 0);
  Observe("copy", "observer1");
  ASSERT_TRUE(WaitForPresence("observer1", "inStep", "in step with the leader")) << lead.Err();
  const std::string lines = "load " + model.string() + "\nstart\nleader open gearbox\n";
  ASSERT_EQ(write(typed, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  FollowFrame& frame = Window("observer1").Follow();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return frame.Text().startsWith("You cannot follow"); }, kPatience))
      << lead.Err();
  EXPECT_EQ(frame.Text(),
            "You cannot follow leader into gearbox: you have no copy of its file gearbox.step.");
  EXPECT_EQ(Window("observer1").FindWindow("gearbox"), nullptr);
  EXPECT_EQ(Presence("observer1", "inStep"), "not in step: lacks a copy of gearbox");

  // The person picks a file in the chooser, as one types its name there.
  const auto choose = [&](const fs::path& iFile) {
    QTest::mouseClick(frame.findChild<QToolButton*>("openCopy"), Qt::LeftButton);
    EXPECT_TRUE(Choose("observer1", iFile.string()));
  };
  choose(fs::path(MODELS) / "bolted-plate.step");
  EXPECT_EQ(Window("observer1").Error().Title(), "Not the leader's document");
  EXPECT_THAT(Window("observer1").Error().Message().toStdString(),
              HasSubstr("is not a copy of the leader's file"));
  EXPECT_TRUE(frame.Text().startsWith("You cannot follow"));
  choose(folder / "my-gearbox.step");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window("observer1").FindWindow("gearbox"); }, kPatience))
      << Presence("observer1", "inStep").toStdString();
  EXPECT_FALSE(Window("observer1").Error().isVisible());
  ASSERT_TRUE(WaitForPresence("observer1", "inStep", "in step with the leader"));
  EXPECT_EQ(frame.Text(), "Following leader");
  EXPECT_EQ(CurrentWindow("observer1"), "gearbox");
  close(typed);
  EXPECT_EQ(lead.Wait(), 0) << lead.Err();
}

// The leader's list says which observer lacks the document it shows.
TEST_F(StudioSession, TheLeaderSeesWhichObserverLacksADocument) {
  const fs::path model = fs::path(MODELS) / "gearbox.step";
  if (!fs::exists(model)) GTEST_SKIP() << "no STEP support: no sample models";
  Lead("lacks");
  bool gathered = false;
  leader->GatherObservers(1, [&](const vel::Status&) { gathered = true; });
  StudioProcess follower(folder, "observer",
                         Words({"observe", "--name", "observer1"}, Session("lacks")), COREVIEW);
  ASSERT_TRUE(QTest::qWaitFor([&] { return gathered; }, kPatience)) << follower.Err();
  Command("load " + model.string());
  Command("start");
  Command("leader open gearbox");
  ASSERT_TRUE(WaitForPresence("leader", "participants",
                              "leader, observer1 (connected, lacks a copy of gearbox)"));
  EXPECT_EQ(follower.Stop(), 0);
}

// As coreview lead does: the invite shown once without --invite, written to
// a file of its owner's only with it; an observer takes part with either.
TEST_F(StudioSession, ALeadersInviteIsShownOnceOrWrittenAndObserversTakePartWithIt) {
  const std::vector<std::string> nats = {"--nats", server.Url()};
  StudioProcess shown(folder, "shown", Words({"lead", "--session", "shown"}, nats));
  const std::string intro =
      "the observers' invite (hand it over privately; it is not shown again):\n";
  ASSERT_TRUE(shown.WaitFor(intro + "velcollab-invite-")) << shown.Err();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return shown.Out().find('\n', shown.Out().find(intro) + intro.size()) != std::string::npos;
      },
      kPatience));
  const std::string out = shown.Out();
  const std::size_t at = out.find(intro) + intro.size();
  Write("pasted.invite", out.substr(at, out.find('\n', at) - at + 1));
  chmod((folder / "pasted.invite").c_str(), S_IRUSR | S_IWUSR);
  StudioProcess written(
      folder, "written",
      Words({"lead", "--session", "written", "--invite", "written.invite"}, nats));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder / "written.invite"); }, kPatience));
  struct stat status {};
  ASSERT_EQ(stat((folder / "written.invite").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  StudioProcess first(folder, "first",
                      Words({"observe", "--name", "observer1", "--invite", "pasted.invite"}, nats));
  StudioProcess second(
      folder, "second",
      Words({"observe", "--name", "observer1", "--invite", "written.invite"}, nats));
  EXPECT_TRUE(first.WaitFor("taking part as observer1")) << first.Err() << shown.Err();
  EXPECT_TRUE(second.WaitFor("taking part as observer1")) << second.Err() << written.Err();
  EXPECT_EQ(written.Out().find("velcollab-invite-"), std::string::npos);
  for (StudioProcess* process : {&first, &second, &shown, &written}) EXPECT_EQ(process->Stop(), 0);
  // Shown this once, and nowhere else.
  EXPECT_EQ(shown.Out().find("velcollab-invite-", at + 1), std::string::npos);
  EXPECT_EQ(shown.Err().find("velcollab-invite-"), std::string::npos);
}

TEST_F(StudioSession, ALeaderMakesTheModelsForBrowsersAndRemovesThemWithItsSession) {
  const fs::path gearbox = fs::path(MODELS) / "gearbox.step";
  if (!fs::exists(gearbox)) GTEST_SKIP() << "STEP support is not built";
  const fs::path models = folder / "models";
  const auto files = [&models] {
    std::vector<fs::path> found;
    if (fs::exists(models))
      for (const auto& entry : fs::directory_iterator(models)) found.push_back(entry.path());
    return found;
  };
  StudioProcess lead(
      folder, "leader",
      Words({"lead", "--websocket", "ws://127.0.0.1:1", "--web-link", "web.link", "--web-models",
             "models", "--timeout", "2s", "--document", gearbox.string()},
            Session("web")));
  // Made as the document is read, before anyone waits for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return files().size() == 1; }, kPatience)) << lead.Err();
  const vel::Expected<std::string> glb =
      vel::OpenModel(invites.at("web").secret, "web", coreview::testing::Read(files().front()));
  ASSERT_TRUE(glb) << glb.GetStatus().Why();
  const std::unique_ptr<FILE, int (*)(FILE*)> sum(
      popen(("sha256sum '" + gearbox.string() + "'").c_str(), "r"), pclose);
  char digest[65] = {};
  ASSERT_EQ(std::fread(digest, 1, 64, sum.get()), 64u);
  EXPECT_NE(glb->find("\"sha256\":\"" + std::string(digest) + "\""), std::string::npos);
  // The link for browsers, its owner's only, with the leader's timeout for the page.
  const std::string link = coreview::testing::Read(folder / "web.link");
  EXPECT_THAT(link,
              ::testing::StartsWith("http://127.0.0.1:8080/#invite=velcollab-invite-3%3Aweb%3A"));
  EXPECT_THAT(link, HasSubstr("&nats=ws%3A%2F%2F127.0.0.1%3A1&timeout=2s\n"));
  struct stat status {};
  ASSERT_EQ(stat((folder / "web.link").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(lead.Stop(), 0) << lead.Err();
  EXPECT_EQ(files(), std::vector<fs::path>{});
}

TEST_F(StudioSession, AnObserverTellsItsConnectionThroughAServerThatGoesAndComesBack) {
  StudioProcess lead(folder, "leader", Words({"lead"}, Session("restart")));
  Observe("restart", "observer1");
  ASSERT_TRUE(WaitForPresence("observer1", "inStep", "in step with the leader")) << lead.Err();
  EXPECT_THAT(Presence("observer1", "connection").toStdString(),
              HasSubstr("connected to " + server.Url()));
  EXPECT_EQ(Presence("observer1", "session"), "restart (no co-review running)");

  server.Stop();
  ASSERT_TRUE(WaitForPresence("observer1", "connection", "reconnecting to "));
  // Cut off, it knows nothing of the leader; it says so in the window.
  EXPECT_EQ(Presence("observer1", "inStep"), "unknown while the connection is lost");
  EXPECT_THAT(Presence("observer1", "participants").toStdString(),
              ::testing::StartsWith("leader (unknown), observer1"));
  EXPECT_EQ(Window("observer1").Error().Title(), "Connection lost");
  ASSERT_TRUE(server.Start()) << server.Error();
  ASSERT_TRUE(WaitForPresence("observer1", "connection", "connected to "));
  EXPECT_FALSE(Window("observer1").Error().isVisible());
  ASSERT_TRUE(WaitForPresence("observer1", "inStep", "in step with the leader")) << lead.Err();
  EXPECT_THAT(errors.str(), HasSubstr("coreview-studio: disconnected from the NATS server"));

  // The leader stopped as Ctrl-C stops it: it closes the session.
  EXPECT_EQ(lead.Stop(), 0) << lead.Err();
  ASSERT_TRUE(WaitForPresence("observer1", "connection", "lost: the session is over"));
}

// What keeps a participant from taking part: told on standard error, and in
// a dialog until the person closes it.
struct Refusal {
  const char* name;
  bool secured;  // the example configuration's server, passwords in files
  const char* says;
};

void PrintTo(const Refusal& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class SessionRefusal : public StudioSession, public ::testing::WithParamInterface<Refusal> {
 protected:
  SessionRefusal() {
    if (!GetParam().secured) return;
    // The server takes every password of its configuration from here.
    for (const char* variable :
         {"COREVIEW_DESIGN42_LEADER", "COREVIEW_DESIGN42_OBSERVER1", "COREVIEW_DESIGN42_OBSERVER2",
          "COREVIEW_DESIGN43_LEADER", "COREVIEW_DESIGN43_OBSERVER1", "COREVIEW_AUDITOR"})
      setenv(variable, "hunter2-right", 1);
    secured = std::make_unique<vel::testing::NatsServer>(
        std::vector<std::string>{"-c", std::string(RESOURCES) + "/nats/coreview-server.conf"});
    Write("wrong.password", "hunter2-wrong\n");
    chmod((folder / "wrong.password").c_str(), S_IRUSR | S_IWUSR);
  }

  std::string Url() const {
    return GetParam().secured ? secured->Url() : std::string("nats://127.0.0.1:1");
  }
  std::string Says() const {
    std::string says = GetParam().says;
    if (const auto at = says.find("URL"); at != std::string::npos) says.replace(at, 3, Url());
    return says;
  }

  std::unique_ptr<vel::testing::NatsServer> secured;
};

TEST_P(SessionRefusal, IsToldInADialogAndOnStandardError) {
  if (GetParam().secured) {
    ASSERT_TRUE(secured->Running()) << secured->Error();
  }
  coreview::Options options;
  options.session = "s";
  options.nats = Url();
  if (GetParam().secured) {
    options.user = "design-42-leader";
    options.passwordFile = (folder / "wrong.password").string();
  }
  // Read as soon as the dialog is up, then closed as the person closes it.
  QString told;
  QTimer reader;
  QObject::connect(&reader, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    told = box->text();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  reader.start(20);
  ::testing::internal::CaptureStderr();
  const int status = studio::Lead(options, {}, "");
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(told.toStdString(), Says());
  EXPECT_EQ(stderrText, Says() + "\n");
  EXPECT_THAT(stderrText, Not(HasSubstr("hunter2")));
}

INSTANTIATE_TEST_SUITE_P(
    Studio, SessionRefusal,
    ::testing::Values(Refusal{"no_server", false,
                              "coreview-studio: no NATS server reachable at URL (start one with: "
                              "nats-server -a 127.0.0.1 -p 1)"},
                      Refusal{"wrong_password", true,
                              "coreview-studio: cannot connect to NATS at URL: Authentication "
                              "Violation"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// The programs as a person runs them, bad input given.
struct BadRun {
  const char* name;
  std::vector<std::string> arguments;  // SESSION: --session bad --nats URL
  bool stopped;                        // it waits for the person: stopped as Ctrl-C does
  const char* says;                    // standard error holds it
};

void PrintTo(const BadRun& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class SessionBadRun : public StudioSession, public ::testing::WithParamInterface<BadRun> {};

TEST_P(SessionBadRun, ExitsWithTwoSayingWhy) {
  Invite("bad");
  Write("s.review", "start\nleader open Nowhere\n");
  Write("empty.password", "");
  std::vector<std::string> arguments;
  for (const std::string& word : GetParam().arguments) {
    if (word != "SESSION") {
      arguments.push_back(word);
      continue;
    }
    for (const std::string& session : Session("bad")) arguments.push_back(session);
  }
  StudioProcess program(folder, "program", arguments);
  if (GetParam().stopped) {
    ASSERT_TRUE(program.WaitFor(GetParam().says, true)) << program.Err();
    EXPECT_EQ(program.Stop(), 2);
  } else {
    EXPECT_EQ(program.Wait(), 2);
  }
  EXPECT_THAT(program.Err(), HasSubstr(GetParam().says));
}

INSTANTIATE_TEST_SUITE_P(
    Studio, SessionBadRun,
    ::testing::Values(
        BadRun{"unreachable_server_scripted",
               {"lead", "--session", "s", "--nats", "nats://127.0.0.1:1", "--script", "s.review"},
               false,
               "coreview-studio: no NATS server reachable at nats://127.0.0.1:1 (start one with: "
               "nats-server -a 127.0.0.1 -p 1)\n"},
        BadRun{"unreachable_server_observer",
               {"observe", "--invite", "bad.invite", "--nats", "nats://127.0.0.1:1"},
               true,
               "coreview-studio: no NATS server reachable at nats://127.0.0.1:1"},
        BadRun{"no_invite",
               {"observe", "--session", "s", "--nats", "nats://127.0.0.1:1"},
               true,
               "coreview-studio: an observer takes part with the leader's invite: --invite FILE "
               "(- for standard input), which 'coreview lead' writes or prints"},
        BadRun{
            "another_sessions_invite",
            {"observe", "--session", "s", "--invite", "bad.invite", "--nats", "nats://127.0.0.1:1"},
            true,
            "coreview-studio: the invite file bad.invite is the invite of session 'bad', not "
            "'s'"},
        BadRun{"unknown_document",
               {"lead", "SESSION", "--script", "s.review"},
               false,
               "s.review:2: unknown document 'Nowhere'"},
        BadRun{"unreadable_password_file",
               {"observe", "SESSION", "--user", "observer", "--password-file", "nowhere.password"},
               true,
               "coreview-studio: nowhere.password: cannot be read (No such file or directory)"},
        BadRun{"document_file_missing",
               {"observe", "SESSION", "--document", "nowhere.step"},
               true,
               "nowhere.step"},
        // The person goes on without it; the exit status says it was not read.
        BadRun{"leaders_document_file_missing",
               {"lead", "SESSION", "--document", "nowhere.step"},
               true,
               "nowhere.step: "},
        BadRun{"no_server_named", {"observe", "--session", "s"}, false, "--nats is required"},
        BadRun{"bad_session",
               {"lead", "--session", "no/slash", "--nats", "nats://127.0.0.1:1", "--script",
                "s.review"},
               false,
               "coreview-studio: "}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(StudioSession, AnObserverWhoseNameIsTakenIsToldItWasRefused) {
  StudioProcess lead(folder, "leader", Words({"lead"}, Session("names")));
  StudioProcess first(folder, "first", Words({"observe", "--name", "observer1"}, Session("names")));
  ASSERT_TRUE(first.WaitFor("taking part as observer1")) << first.Err() << lead.Err();

  // Another machine's observer under the same name.
  setenv("XDG_STATE_HOME", (folder / "elsewhere").c_str(), 1);
  coreview::Options options;
  options.session = "names";
  options.nats = server.Url();
  options.invite = (folder / Invite("names")).string();
  options.name = "observer1";
  // Read once the window shows it, then the window is closed as the person closes it.
  QString banner;
  QString connection;
  QTimer reader;
  QObject::connect(&reader, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<ParticipantWindow*>(widget);
      if (!window || !window->Error().isVisible()) continue;
      banner = window->Error().Message();
      connection = window->Presence().Field("connection")->text();
      QCoreApplication::exit(0);
    }
  });
  reader.start(20);
  ::testing::internal::CaptureStderr();
  const int status = studio::Observe(options, "");
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  const std::string says =
      "coreview-studio: the leader refused this observer: the name 'observer1' is taken in this "
      "co-review";
  EXPECT_EQ(status, 2);
  EXPECT_EQ(banner.toStdString(), says);
  EXPECT_EQ(stderrText, says + "\n");
  EXPECT_THAT(connection.toStdString(), HasSubstr("lost: the leader refused this observer"));
  EXPECT_EQ(lead.Stop(), 0);
  EXPECT_EQ(first.Stop(), 0);
}

}  // namespace
}  // namespace studio::testing
