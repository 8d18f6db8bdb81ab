// The observer's side of window synchronization: activation of the matching
// window or the wait for the next activated one, the notices about the
// leader's private space, closing through "FileClose", synchronization, and
// the outcome of a message that does not decode. Each test runs in a process
// of its own, so the id counter starts at 0.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vel/VELCommandHeader.h"
#include "vel/VELDlgNotify.h"
#include "window/WindowFixture.h"

namespace {

using vel::testing::Field;
using vel::testing::IdOf;
using vel::testing::kFound;
using vel::testing::kFoundActivating;
using vel::testing::kNotFoundWaiting;
using vel::testing::kPending;
using vel::testing::kReceiveEntry;
using vel::testing::kReceiveExit;
using vel::testing::kSynchronizing;
using vel::testing::TraceLines;
using vel::testing::Unstreamed;
using vel::testing::WindowFixture;

constexpr const char* kAwaitedEntry = "--> VELAfrCollabFrmWindow::WindowActivatedObserverCB";
constexpr const char* kAwaitedExit = "<-- VELAfrCollabFrmWindow::WindowActivatedObserverCB";
constexpr const char* kBadMode = "ERROR UnstreamInt for Mode";
// A failure code, since its top bit is set, and different from E_FAIL. A test that gets it back
// knows that the injected result was passed on and not replaced.
constexpr HRESULT kCode = static_cast<HRESULT>(0x80001234u);

// The texts of the catalog shipped with the module.
const vel::Notice kEntersPrivate{
    "AfrCollabLeaderEntersPrivateSpace", "Leader in private space",
    "The leader has entered a private space. Please wait until the leader comes back..."};
const vel::Notice kBackToPublic{"AfrCollabLeaderBackToPublicSpace", "Leader in public space",
                                "The leader is back in public space. The review resumes."};

class ObserverTest : public WindowFixture {
 protected:
  // The observer's restrictions are in force, as during a co-review.
  ObserverTest() {
    VELAfrApplyHeaderAvailability(256, 1, nullptr, "");
    // Forgets the call just made, so ModeApplied(256) starts at 0 and counts only what the
    // messages cause.
    participant->Record().availability.clear();
  }

  const std::vector<vel::Notice>& Notices() { return participant->Record().notices; }
  // Counts every WINDOW_ACTIVATED callback on the layout, whoever registered it. The tests
  // therefore compare with a count taken before the message rather than with 0 or 1.
  int Awaiting() { return Layout().CountCallbacks(VELFrmWindow::WINDOW_ACTIVATED()); }
  VELCommandHeader* FileClose() { return VELCommandHeader::GetHeaderFromList("FileClose", 1); }
};

// Gearbox was opened last and is current, so the message has to move the frame. The counter ends
// at 1 although a window holds 2: OpenWithId writes ids on the windows directly, and only the
// message raises the counter.
TEST_F(ObserverTest, AnActivationMakesTheWindowWithThatIdCurrent) {
  VELFrmWindow* first = OpenWithId("Bracket", 1);
  OpenWithId("Gearbox", 2);
  trace.Clear();
  EXPECT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Current(), first);
  EXPECT_EQ(Lines(),
            (TraceLines{kReceiveEntry, Unstreamed(1), kFound, kFoundActivating, kReceiveExit}));
  EXPECT_EQ(ModeApplied(256), 1);
  EXPECT_TRUE(InForce(256));
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 1);
}

// The message itself changes no window. It raises the counter to 3 and adds one callback, and the
// mode is not applied because no window was activated. Opening Gearbox fires that callback, which
// writes 3 over the -1 and removes itself.
TEST_F(ObserverTest, AnUnknownIdIsGivenToTheNextActivatedWindowOnly) {
  Open("Bracket");
  const int before = Awaiting();
  trace.Clear();
  EXPECT_EQ(Receive({0, 3, 0}), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, Unstreamed(3), kNotFoundWaiting, kReceiveExit}));
  EXPECT_EQ(Awaiting(), before + 1);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 3);
  EXPECT_EQ(ModeApplied(256), 0);
  trace.Clear();
  VELFrmWindow* opened = Open("Gearbox");
  EXPECT_EQ(IdOf(opened), 3);
  EXPECT_EQ(Lines(), (TraceLines{kAwaitedEntry, kAwaitedExit}));
  EXPECT_EQ(Awaiting(), before);
  // The wait ran once: the next window activated keeps its -1.
  trace.Clear();
  VELFrmWindow* next = Open("Bracket");
  EXPECT_EQ(IdOf(next), -1);
  EXPECT_TRUE(Lines().empty());
}

// The id that the next window activated holds already: anything but -1.
class WaitTest : public ObserverTest, public ::testing::WithParamInterface<int> {};

TEST_P(WaitTest, AWaitEndsWithoutWritingOnAWindowThatHoldsAnotherValue) {
  VELFrmWindow* numbered = OpenWithId("Bracket", GetParam());
  // Takes the frame away from the numbered window, so that making it current again below is a real
  // activation and reaches the wait.
  Open("Gearbox");
  ASSERT_EQ(Receive({0, 3, 0}), S_OK);
  Layout().SetCurrentWindow(numbered);
  EXPECT_EQ(IdOf(numbered), GetParam());
  // The wait was used up by the numbered window even though it wrote nothing there, so this window
  // keeps its -1.
  EXPECT_EQ(IdOf(Open("Gearbox")), -1);
}

// The values are an ordinary id, zero and a negative number other than -1, which shows that only
// exactly -1 counts as free. Test names may hold only letters, digits and underscores, so -3
// becomes minus_3.
INSTANTIATE_TEST_SUITE_P(Held, WaitTest, ::testing::Values(2, 0, -3), [](const auto& iInfo) {
  return iInfo.param < 0 ? "minus_" + std::to_string(-iInfo.param) : std::to_string(iInfo.param);
});

// Id 0 registers a wait like any unknown id, and the next activation uses it up, but the window
// still keeps its -1.
TEST_F(ObserverTest, AWaitForIdZeroWritesNothing) {
  Open("Bracket");
  const int before = Awaiting();
  ASSERT_EQ(Receive({0, 0, 0}), S_OK);
  EXPECT_EQ(Awaiting(), before + 1);
  EXPECT_EQ(IdOf(Open("Gearbox")), -1);
  EXPECT_EQ(Awaiting(), before);
}

// A message that arrives while a wait is registered, as the streamer takes it.
struct EndOfWaitCase {
  const char* name;
  // Run just before the message is received; empty when the message should go through.
  std::function<void()> fault;
  HRESULT result;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in its
// reports. Without it the struct would appear as raw bytes.
void PrintTo(const EndOfWaitCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class EndOfWaitTest : public ObserverTest, public ::testing::WithParamInterface<EndOfWaitCase> {};

// The wait has to be gone even when the message cannot be decoded, so the messenger must remove it
// before it asks for a streamer. If it did so later, the two failing cases would leave id 3 to be
// written on Gearbox.
TEST_P(EndOfWaitTest, TheNextMessageEndsTheWaitFirst) {
  Open("Bracket");
  const int before = Awaiting();
  ASSERT_EQ(Receive({0, 3, 0}), S_OK);
  ASSERT_EQ(Awaiting(), before + 1);
  // Composed before the fault is set, so the fault can only hit the receiving side. A deletion for
  // -1 has no effect of its own, which leaves the end of the wait as the only change to observe.
  const std::string next = vel::testing::Compose({0, -1, 1});
  GetParam().fault();
  EXPECT_EQ(Receive(next), GetParam().result);
  EXPECT_EQ(Awaiting(), before);
  vel::faults::Reset();
  EXPECT_EQ(IdOf(Open("Gearbox")), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Message, EndOfWaitTest,
    ::testing::Values(
        EndOfWaitCase{"applied", [] {}, S_OK},
        EndOfWaitCase{"no_streamer", [] { vel::faults::WithholdStreamer(true, kCode); }, kCode},
        EndOfWaitCase{"begin_unstream",
                      [] { vel::faults::FailStreamerCall("BeginUnstream", 1, kCode); }, kCode}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// Each message ends the earlier wait before it registers its own, so there is one callback and not
// two. Gearbox gets 4, and id 3 is given to no window.
TEST_F(ObserverTest, ASecondUnknownIdReplacesTheFirstWait) {
  Open("Bracket");
  const int before = Awaiting();
  ASSERT_EQ(Receive({0, 3, 0}), S_OK);
  ASSERT_EQ(Receive({0, 4, 0}), S_OK);
  EXPECT_EQ(Awaiting(), before + 1);
  EXPECT_EQ(IdOf(Open("Gearbox")), 4);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, 4);
}

// A repeated -1 gives no second notice, and the return is announced only when an activation finds
// its window. Id 7 finds none and leaves one notice, id 1 brings the second, and id 2 adds nothing
// because the leader is already public.
TEST_F(ObserverTest, TheLeaderEnteringAPrivateSpaceIsToldOnceThenItsReturnAfterActivation) {
  OpenWithId("Bracket", 1);
  VELFrmWindow* kept = OpenWithId("Gearbox", 2);
  std::vector<VELFrmWindow*> currentAtNotice;
  // Records which window is current at the moment of each notice. The second entry must already be
  // window 1, so the activation has to come before the notice of the return.
  participant->SetNoticeListener([&](const vel::Notice&) { currentAtNotice.push_back(Current()); });
  trace.Clear();
  EXPECT_EQ(Receive({0, -1, 0}), S_OK);
  EXPECT_EQ(Receive({0, -1, 0}), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, Unstreamed(-1), kReceiveExit, kReceiveEntry,
                                 Unstreamed(-1), kReceiveExit}));
  EXPECT_EQ(Notices(), std::vector<vel::Notice>{kEntersPrivate});
  EXPECT_EQ(Current(), kept);
  // An id without a local window leaves the leader in its private space.
  ASSERT_EQ(Receive({0, 7, 0}), S_OK);
  EXPECT_EQ(Notices().size(), 1u);
  ASSERT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Notices(), (std::vector<vel::Notice>{kEntersPrivate, kBackToPublic}));
  ASSERT_EQ(currentAtNotice.size(), 2u);
  EXPECT_EQ(IdOf(currentAtNotice[1]), 1);
  ASSERT_EQ(Receive({0, 2, 0}), S_OK);
  EXPECT_EQ(Notices().size(), 2u);
}

// With no participant the notice has nowhere to go, yet the messenger still remembers the private
// space. The repeated -1 is therefore silent even once a participant is back, and the next
// activation shows the return alone.
TEST_F(ObserverTest, TheLeaderStaysInItsPrivateSpaceWhenTheNoticeCouldNotBeShown) {
  OpenWithId("Bracket", 1);
  {
    vel::CurrentParticipantScope nobody(nullptr);
    ASSERT_EQ(Receive({0, -1, 0}), S_OK);
  }
  EXPECT_TRUE(Notices().empty());
  ASSERT_EQ(Receive({0, -1, 0}), S_OK);
  EXPECT_TRUE(Notices().empty());
  ASSERT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Notices(), std::vector<vel::Notice>{kBackToPublic});
}

// Catalog files that the notices may find.
struct CatalogCase {
  const char* name;
  const char* file;  // null: no catalog at all
  vel::Notice enters;
  vel::Notice back;
};

void PrintTo(const CatalogCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

// A resource folder of its own for the test's life, with the catalog text
// given (none when null).
class ResourceFolder {
 public:
  // The process id and the case name keep tests that run at the same time in separate folders. The
  // file is a temporary stream, closed at the end of its statement, so the text is on disk before
  // the directory is announced. A null catalog still creates the folder but no file in it.
  ResourceFolder(const std::string& iName, const char* iCatalog)
      : _folder(std::filesystem::temp_directory_path() /
                ("vel-catalog-" + std::to_string(::getpid()) + "-" + iName)) {
    std::filesystem::create_directories(_folder / "msgcatalog");
    if (iCatalog) std::ofstream(_folder / "msgcatalog" / "AfrCollaboration.velmsg") << iCatalog;
    vel::SetResourceDirectory(_folder);
  }
  // A copy would reset the resource directory and delete the folder while the other object still
  // relied on them.
  ResourceFolder(const ResourceFolder&) = delete;
  ResourceFolder& operator=(const ResourceFolder&) = delete;
  ~ResourceFolder() {
    // The setting is withdrawn first, so it does not name a folder that is being deleted.
    vel::SetResourceDirectory({});
    std::filesystem::remove_all(_folder);
  }

 private:
  std::filesystem::path _folder;
};

class CatalogTest : public ObserverTest, public ::testing::WithParamInterface<CatalogCase> {
 protected:
  // Members are constructed before the test body runs, so the folder is in place before the first
  // notice. GoogleTest sets the parameter before it constructs the fixture, which makes GetParam
  // usable here.
  ResourceFolder folder{GetParam().name, GetParam().file};
};

TEST_P(CatalogTest, TheNoticesTakeTheCatalogTextsOrTheDefaults) {
  OpenWithId("Bracket", 1);
  ASSERT_EQ(Receive({0, -1, 0}), S_OK);
  ASSERT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Notices(), (std::vector<vel::Notice>{GetParam().enters, GetParam().back}));
}

// The messages are worded differently from those of the shipped catalog, so a test can tell which
// source was used. The titles are the same in both.
const vel::Notice kDefaultEnters{
    "AfrCollabLeaderEntersPrivateSpace", "Leader in private space",
    "Leader enters a private space. Please wait until he comes back..."};
const vel::Notice kDefaultBack{"AfrCollabLeaderBackToPublicSpace", "Leader in public space",
                               "Leader comes back to public space. The review resumes."};

// Each text falls back on its own: in some_keys one notice has a title from the catalog and a
// default message, and the other the reverse. A line is split at its first equals sign, and the
// blanks around the value and the carriage return are dropped, so "Message =  Back = 100%  " gives
// "Back = 100%".
INSTANTIATE_TEST_SUITE_P(
    Catalogs, CatalogTest,
    ::testing::Values(
        CatalogCase{"no_catalog", nullptr, kDefaultEnters, kDefaultBack},
        CatalogCase{"other_keys", "Something.Else = text\n", kDefaultEnters, kDefaultBack},
        // Catalog text is shown as it stands, format characters included.
        CatalogCase{"some_keys",
                    "# comment\r\nAfrCollabLeaderEntersPrivateSpace.Title = Away %s %n\r\n"
                    "AfrCollabLeaderBackToPublicSpace.Message =  Back = 100%  \n",
                    {"AfrCollabLeaderEntersPrivateSpace", "Away %s %n", kDefaultEnters.message},
                    {"AfrCollabLeaderBackToPublicSpace", kDefaultBack.title, "Back = 100%"}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// The first notice has already used the shipped catalog when the folder changes. The second must
// take its message from the new one, so texts found earlier may not be kept across a change of
// directory. The new catalog has no title, and the default is equal to the shipped title.
TEST_F(ObserverTest, ACatalogFolderSetLaterHasItsOwnTexts) {
  OpenWithId("Bracket", 1);
  ASSERT_EQ(Receive({0, -1, 0}), S_OK);
  ResourceFolder folder("later", "AfrCollabLeaderBackToPublicSpace.Message = Welcome back\n");
  ASSERT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Notices(),
            (std::vector<vel::Notice>{
                kEntersPrivate, {kBackToPublic.dialog, kBackToPublic.title, "Welcome back"}}));
}

// The state of "FileClose" for the observer's mode before the deletion.
class DeletionTest : public ObserverTest, public ::testing::WithParamInterface<int> {};

// An observer's FileClose may be unavailable, so the messenger has to make it available for the
// closing and then put back the state it found. The target is also made current before the command
// starts and is the one that goes. With windows 1, 2 and 3 and window 1 current, a deletion of 2
// ends with 1 current again.
TEST_P(DeletionTest, TheWindowIsClosedThroughFileCloseAndItsStateRestored) {
  FileClose()->SetAvailability(256, GetParam());
  VELFrmWindow* current = OpenWithId("Bracket", 1);
  VELFrmWindow* deleted = OpenWithId("Gearbox", 2);
  OpenWithId("Bracket", 3);
  Layout().SetCurrentWindow(current);
  // Neither of the two states a case can set, so a callback that never ran fails the check for 1
  // below.
  int stateAtClose = -1;
  VELFrmWindow* currentAtClose = nullptr;
  // A subscriber's callback has to be a member function, so this type passes the event on to a
  // lambda that can reach the test's variables.
  struct Watch final : VELEventSubscriber {
    std::function<void(VELFrmWindow*)> seen;
    void On(VELCallbackInfo, void* iFrom, VELNotification*, VELSubscriberData, VELCallback) {
      seen(static_cast<VELFrmWindow*>(iFrom));
    }
  } watch;
  // Samples the state from inside the deletion, because by the time Receive returns both the
  // availability and the current window have been put back.
  watch.seen = [&](VELFrmWindow*) {
    stateAtClose = FileClose()->GetAvailability(256);
    currentAtClose = Current();
  };
  AddCallback(&watch, &Layout(), VELFrmWindow::WINDOW_DELETED(), &Watch::On, nullptr);
  trace.Clear();
  EXPECT_EQ(Receive({0, 2, 1}), S_OK);
  EXPECT_EQ(Lines(),
            (TraceLines{kReceiveEntry, Unstreamed(2), kFound, kFoundActivating, kReceiveExit}));
  EXPECT_EQ(participant->Record().commandsStarted, std::vector<std::string>{"FileClose"});
  EXPECT_TRUE(participant->Record().commandsRefused.empty());
  EXPECT_EQ(stateAtClose, 1);
  EXPECT_EQ(currentAtClose, deleted);
  EXPECT_EQ(WindowCount(), 2);
  EXPECT_EQ(Layout().FindWindow("Gearbox"), nullptr);
  EXPECT_EQ(FileClose()->GetAvailability(256), GetParam());
  // The frame goes back to the window that was current before.
  EXPECT_EQ(Current(), current);
  // The user still may not close a window while the observer's mode is in force.
  if (GetParam() == 0) {
    EXPECT_EQ(FileClose()->StartHeaderCommand(), E_FAIL);
  }
}

INSTANTIATE_TEST_SUITE_P(FileCloseState, DeletionTest, ::testing::Values(0, 1),
                         [](const auto& iInfo) {
                           return iInfo.param ? "available" : "restricted";
                         });

TEST_F(ObserverTest, ADeletionWithoutAMatchingWindowDoesNothing) {
  // Windows that hold the values a deletion must ignore.
  OpenWithId("Gearbox", 0);
  OpenWithId("Gearbox", -1);
  VELFrmWindow* current = OpenWithId("Bracket", 1);
  trace.Clear();
  // Windows hold -1 and 0, and still neither is closed. Id 4 belongs to no window and, unlike an
  // activation, a deletion registers no wait for it: the trace has no line about waiting.
  for (int id : {-1, 0, 4}) EXPECT_EQ(Receive({0, id, 1}), S_OK) << id;
  EXPECT_EQ(Lines(),
            (TraceLines{kReceiveEntry, Unstreamed(-1), kReceiveExit, kReceiveEntry, Unstreamed(0),
                        kReceiveExit, kReceiveEntry, Unstreamed(4), kReceiveExit}));
  EXPECT_EQ(WindowCount(), 3);
  EXPECT_EQ(Current(), current);
  EXPECT_TRUE(participant->Record().commandsStarted.empty());
}

// The windows before a synchronization message for id 5.
struct SyncCase {
  const char* name;
  std::vector<int> windowIds;  // opened in order, the last one current
  int mode;
  // Assigned to the counter after the windows are open, since writing their ids directly does not
  // raise it.
  int highestBefore;
  TraceLines lines;           // between the entry and the exit lines
  // -1 when the case has no windows; the check is then skipped.
  int current;                // index of the window current afterwards
  std::vector<int> idsAfter;  // the windows' ids afterwards
  int highestAfter;
};

void PrintTo(const SyncCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class SyncTest : public ObserverTest, public ::testing::WithParamInterface<SyncCase> {};

// The expected trace is the common entry and id lines, the lines of the case, and the exit line.
// All cases also require that a synchronization neither applies the observer's mode nor shows a
// notice.
TEST_P(SyncTest, SynchronizesTheCurrentWindow) {
  const SyncCase& c = GetParam();
  std::vector<VELFrmWindow*> windows;
  for (int id : c.windowIds)
    windows.push_back(OpenWithId(windows.size() % 2 ? "Gearbox" : "Bracket", id));
  VELAfrCollabFrmWindow::HighestWindowId = c.highestBefore;
  trace.Clear();
  // Taken after the windows are open, so the comparison at the end sees only what the message did.
  const int activations = ModeApplied(256);
  EXPECT_EQ(Receive({0, 5, c.mode}), S_OK);
  TraceLines lines{kReceiveEntry, Unstreamed(5)};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.push_back(kReceiveExit);
  EXPECT_EQ(Lines(), lines);
  if (c.current >= 0) {
    EXPECT_EQ(Current(), windows[c.current]);
  }
  std::vector<int> ids;
  ids.reserve(windows.size());
  for (VELFrmWindow* window : windows) ids.push_back(IdOf(window));
  EXPECT_EQ(ids, c.idsAfter);
  EXPECT_EQ(VELAfrCollabFrmWindow::HighestWindowId, c.highestAfter);
  EXPECT_EQ(ModeApplied(256), activations);
  EXPECT_TRUE(Notices().empty());
}

// A window that already has id 5 is made current. Otherwise the current window takes 5, but only
// if it holds -1: {1, -1} becomes {1, 5} and raises the counter from 1 to 5, while a counter at 9
// stays there. With {1, 2} nothing is written and the counter stays at 2, not 5.
INSTANTIATE_TEST_SUITE_P(
    Branches, SyncTest,
    ::testing::Values(
        SyncCase{"current_without_id_takes_it", {1, -1}, 2, 1, {kSynchronizing}, 1, {1, 5}, 5},
        SyncCase{"counter_is_not_lowered", {1, -1}, 2, 9, {kSynchronizing}, 1, {1, 5}, 9},
        SyncCase{"current_with_id_is_left_alone", {1, 2}, 2, 2, {kSynchronizing}, 1, {1, 2}, 2},
        SyncCase{
            "other_window_is_made_current", {5, 2}, 2, 5, {kSynchronizing, kFound}, 0, {5, 2}, 5},
        SyncCase{"current_window_has_it", {2, 5}, 2, 5, {kSynchronizing, kFound}, 1, {2, 5}, 5},
        SyncCase{"no_window", {}, 2, 0, {kSynchronizing}, -1, {}, 0},
        // Any other mode is traced and handled as a synchronization.
        SyncCase{"mode_3", {1, -1}, 3, 1, {kBadMode, kSynchronizing}, 1, {1, 5}, 5},
        SyncCase{"mode_minus_1", {5, 2}, -1, 5, {kBadMode, kSynchronizing, kFound}, 0, {5, 2}, 5}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// Ids 0 and -1 stop before the synchronizing line is traced. The current window has no id and
// would otherwise take the 0.
TEST_F(ObserverTest, ASynchronizationForNoIdDoesNothing) {
  VELFrmWindow* current = Open("Bracket");
  trace.Clear();
  EXPECT_EQ(Receive({0, 0, 2}), S_OK);
  EXPECT_EQ(Receive({0, -1, 2}), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, Unstreamed(0), kReceiveExit, kReceiveEntry,
                                 Unstreamed(-1), kReceiveExit}));
  EXPECT_EQ(IdOf(current), -1);
}

// Window 5 becomes current through the synchronization, but the return is not announced. The
// activation of window 2 does that, which shows that the messenger still held the leader as
// private.
TEST_F(ObserverTest, ASynchronizationLeavesThePrivateSpaceAsItWas) {
  OpenWithId("Bracket", 5);
  OpenWithId("Gearbox", 2);
  ASSERT_EQ(Receive({0, -1, 0}), S_OK);
  ASSERT_EQ(Receive({0, 5, 2}), S_OK);
  EXPECT_EQ(Notices(), std::vector<vel::Notice>{kEntersPrivate});
  ASSERT_EQ(Receive({0, 2, 0}), S_OK);
  EXPECT_EQ(Notices(), (std::vector<vel::Notice>{kEntersPrivate, kBackToPublic}));
}

// The scope lasts to the end of the test, so the checks ask the participant for its layout
// directly. The activation traces that it waits, yet no callback is registered, and the deletion
// leaves the one window open.
TEST_F(ObserverTest, WithoutALayoutNothingIsAppliedButTheTrace) {
  OpenWithId("Bracket", 1);
  trace.Clear();
  vel::CurrentParticipantScope nobody(nullptr);
  EXPECT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Receive({0, 1, 1}), S_OK);
  EXPECT_EQ(Receive({0, 1, 2}), S_OK);
  EXPECT_EQ(Lines(),
            (TraceLines{kReceiveEntry, Unstreamed(1), kNotFoundWaiting, kReceiveExit, kReceiveEntry,
                        Unstreamed(1), kReceiveExit, kReceiveEntry, Unstreamed(1), kReceiveExit}));
  EXPECT_EQ(participant->Layout().CountCallbacks(), 0);
  EXPECT_EQ(participant->Layout().GetWindowList(0, 0).Size(), 1);
}

// A message that does not decode as it should.
struct DecodeCase {
  const char* name;
  // Appended one after another to form the message: version, window id, mode. Integers and texts
  // can be mixed to give a field the wrong type.
  std::vector<Field> fields;
  std::function<void()> fault;
  HRESULT result;
  TraceLines lines;
  bool applied;  // window 1 made current
};

void PrintTo(const DecodeCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class DecodeTest : public ObserverTest, public ::testing::WithParamInterface<DecodeCase> {};

// Gearbox is opened last, so it is current unless the message is applied, and only then does
// Bracket take over.
TEST_P(DecodeTest, ReturnsAndAppliesAsTheBodyAllows) {
  const DecodeCase& c = GetParam();
  VELFrmWindow* first = OpenWithId("Bracket", 1);
  VELFrmWindow* second = OpenWithId("Gearbox", 2);
  std::string bytes;
  for (const Field& field : c.fields)
    bytes += field.isInt ? vel::testing::Compose({field.value})
                         : vel::testing::Compose({field.text.c_str()});
  trace.Clear();
  // Set once all bytes are composed, so the call that fails is one made by ReceiveMessage.
  c.fault();
  EXPECT_EQ(Receive(bytes), c.result);
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(Current(), c.applied ? first : second);
  // The flag is clear again: the next message is applied.
  vel::faults::Reset();
  // A messenger that left its flag set on one of the failing paths would not apply this message.
  EXPECT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Current(), first);
}

// The third integer read is the mode, and its failure stops the message: the streamer's code is
// returned and nothing is applied. A failing EndUnstream or a byte left over gives S_FALSE, a
// success code, and the message still takes effect. An unknown version is traced and otherwise
// ignored. Without a streamer or a successful BeginUnstream the method returns before its exit
// line, so those traces lack it.
INSTANTIATE_TEST_SUITE_P(
    Messages, DecodeTest,
    ::testing::Values(DecodeCase{"mode_missing",
                                 {0, 1},
                                 [] {},
                                 E_FAIL,
                                 {kReceiveEntry, Unstreamed(1), kBadMode, kReceiveExit},
                                 false},
                      DecodeCase{"mode_read_fails",
                                 {0, 1, 0},
                                 [] { vel::faults::FailStreamerCall("UnstreamInt", 3, kCode); },
                                 kCode,
                                 {kReceiveEntry, Unstreamed(1), kBadMode, kReceiveExit},
                                 false},
                      DecodeCase{"mode_is_text",
                                 {0, 1, "zero"},
                                 [] {},
                                 E_FAIL,
                                 {kReceiveEntry, Unstreamed(1), kBadMode, kReceiveExit},
                                 false},
                      DecodeCase{"end_unstream_fails",
                                 {0, 1, 0},
                                 [] { vel::faults::FailStreamerCall("EndUnstream"); },
                                 S_FALSE,
                                 {kReceiveEntry, Unstreamed(1), "WARNING EndUnstream HR = S_FALSE",
                                  kFound, kFoundActivating, kReceiveExit},
                                 true},
                      DecodeCase{"bytes_left_over",
                                 {0, 1, 0, 9},
                                 [] {},
                                 S_FALSE,
                                 {kReceiveEntry, Unstreamed(1), "WARNING EndUnstream HR = S_FALSE",
                                  kFound, kFoundActivating, kReceiveExit},
                                 true},
                      DecodeCase{"unknown_version",
                                 {4, 1, 0},
                                 [] {},
                                 S_OK,
                                 {kReceiveEntry, "ERROR unknown Version", Unstreamed(1), kFound,
                                  kFoundActivating, kReceiveExit},
                                 true},
                      DecodeCase{"no_streamer",
                                 {0, 1, 0},
                                 [] { vel::faults::WithholdStreamer(true, kCode); },
                                 kCode,
                                 {kReceiveEntry, "ERROR no VELIBBStreamer available"},
                                 false},
                      DecodeCase{"begin_unstream_fails",
                                 {0, 1, 0},
                                 [] { vel::faults::FailStreamerCall("BeginUnstream", 1, kCode); },
                                 kCode,
                                 {kReceiveEntry, "ERROR BeginUnstream"},
                                 false}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// The second integer read is the window id. Unlike a failed mode, its failure is not returned: the
// id counts as -1, so the notice of the private space appears. Window 2 exists and is not current,
// so applying the real id would have moved the frame and shown the error.
TEST_F(ObserverTest, AFailedWindowIdReadCountsAsThePrivateSpace) {
  VELFrmWindow* current = OpenWithId("Bracket", 1);
  OpenWithId("Gearbox", 2);
  Layout().SetCurrentWindow(current);
  const std::string bytes = vel::testing::Compose({0, 2, 0});
  trace.Clear();
  vel::faults::FailStreamerCall("UnstreamInt", 2);
  EXPECT_EQ(Receive(bytes), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, "ERROR UnstreamInt for Window Id", kReceiveExit}));
  EXPECT_EQ(Current(), current);
  EXPECT_EQ(Notices(), std::vector<vel::Notice>{kEntersPrivate});
}

// Making window 1 current fires the nested subscriber while ReceiveMessage is still at work, and
// it calls the wait's callback by hand. The loose window holds -1 and would accept the 6, so its
// unchanged id shows the refusal. The callback then leaves before its exit line, and the trace has
// none.
TEST_F(ObserverTest, TheAwaitedActivationIsRefusedWhileAMessageIsApplied) {
  VELFrmWindow* first = OpenWithId("Bracket", 1);
  VELFrmWindow* loose = Open("Gearbox");
  struct Nested final : VELEventSubscriber {
    Nested(VELAfrCollabFrmWindow& iMessenger, VELFrmWindow* iWindow)
        : messenger(&iMessenger), window(iWindow) {}
    VELAfrCollabFrmWindow* messenger;
    VELFrmWindow* window;
    void On(VELCallbackInfo iEvent, void*, VELNotification* iNotification, VELSubscriberData,
            VELCallback iId) {
      // The awaited id travels as the value of the subscriber data pointer itself, so 6 is
      // converted and no memory stands behind it.
      messenger->WindowActivatedObserverCB(iEvent, window, iNotification,
                                           reinterpret_cast<VELSubscriberData>(std::intptr_t{6}),
                                           iId);
    }
  } nested(messenger, loose);
  AddCallback(&nested, &Layout(), VELFrmWindow::WINDOW_ACTIVATED(), &Nested::On, nullptr);
  trace.Clear();
  ASSERT_EQ(Receive({0, 1, 0}), S_OK);
  EXPECT_EQ(Current(), first);
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, Unstreamed(1), kFound, kFoundActivating,
                                 kAwaitedEntry, kPending, kReceiveExit}));
  EXPECT_EQ(IdOf(loose), -1);
}

}  // namespace
