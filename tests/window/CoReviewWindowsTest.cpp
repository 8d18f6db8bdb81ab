// Window synchronization end to end: a leader and observers in one process,
// the module loaded as the frame loads it, messages and shared documents
// carried by the embedded co-review. Whatever the leader does with its shared
// and private windows, every observer ends with the leader's shared windows,
// the same ids and the same current window.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELCSO.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELInterfaces.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Settings.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"

namespace {

int IdOf(VELFrmWindow* iWindow) {
  void* answer = nullptr;
  if (!iWindow || FAILED(iWindow->QueryInterface(IID_VELIAfrWindowId, &answer)) || !answer)
    return -2;
  auto* id = static_cast<VELIAfrWindowId*>(answer);
  const int value = id->GetWindowId();
  id->Release();
  return value;
}

// What a participant shows of the shared windows: their ids and names, by id
// (a late joiner opens them in an order of its own), and the id of the
// current window.
struct View {
  std::vector<std::pair<int, std::string>> windows;
  int current = -1;
  friend bool operator==(const View&, const View&) = default;
};

std::ostream& operator<<(std::ostream& oStream, const View& iView) {
  for (const auto& [id, name] : iView.windows) oStream << name << "=" << id << " ";
  return oStream << "current=" << iView.current;
}

View SharedView(vel::Participant& iParticipant) {
  View view;
  for (VELFrmWindow* window : iParticipant.Layout().GetWindowList(0, 0))
    if (window->IsCollaborated()) view.windows.emplace_back(IdOf(window), window->GetName());
  std::sort(view.windows.begin(), view.windows.end());
  VELFrmWindow* current = iParticipant.Layout().GetCurrentWindow();
  view.current = current && current->IsCollaborated() ? IdOf(current) : -1;
  return view;
}

const vel::Notice kEntersPrivate{
    "AfrCollabLeaderEntersPrivateSpace", "Leader in private space",
    "The leader has entered a private space. Please wait until the leader comes back..."};
const vel::Notice kBackToPublic{"AfrCollabLeaderBackToPublicSpace", "Leader in public space",
                                "The leader is back in public space. The review resumes."};
const vel::Notice kLeaderEntering{"AfrCollabLeaderFeedback", "private space",
                                  "Information : Entering private space"};
const vel::Notice kLeaderBack{"AfrCollabLeaderFeedback", "Public space",
                              "Information : going back to public space"};

class CoReviewWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const vel::Status loaded = vel::LoadModule("VELAfrCollab");
    ASSERT_TRUE(loaded) << loaded.Why();
  }

  CoReviewWindowsTest() {
    vel::SetDevelopmentStage(1);
    vel::SetTraceWithoutPointers(true);
    // The commands' availability follows the roles; the other messengers stay
    // out of the way of the windows.
    vel::SetProjectActivationLevel(1);
    vel::SetEnvironmentVariable("UI_COLLABHeadersAvailability", std::nullopt);
    for (const char* name : {"UI_COLLABSelection", "UI_COLLABUIActivation", "UI_COLLABWorkbench"})
      vel::SetEnvironmentVariable(name, "0");
    leader = &review.AddParticipant("leader");
    observers = {&review.AddParticipant("first"), &review.AddParticipant("second")};
    review.Start();
  }

  VELFrmWindow* Open(const std::string& iDocument, bool iShared = true) {
    VELFrmWindow* opened = nullptr;
    review.Act(*leader, [&] {
      leader->nextWindowCollaborated = iShared;
      opened = leader->Layout().OpenWindow(*leader->LoadDocument(iDocument));
    });
    return opened;
  }
  void Activate(VELFrmWindow* iWindow) {
    review.Act(*leader, [&] { leader->Layout().SetCurrentWindow(iWindow); });
  }
  void Close(VELFrmWindow* iWindow) {
    review.Act(*leader, [&] { leader->Layout().CloseWindow(iWindow); });
  }

  // Every observer shows the leader's shared windows; its current window is
  // the leader's, or the one given while the leader works in a private space.
  void ExpectInStep(int iObserverCurrent = 0) {
    View expected = SharedView(*leader);
    if (iObserverCurrent != 0) expected.current = iObserverCurrent;
    for (vel::Participant* observer : observers) {
      const View shown = SharedView(*observer);
      EXPECT_EQ(shown, expected) << observer->Name();
      EXPECT_EQ(static_cast<int>(shown.windows.size()),
                observer->Layout().GetWindowList(0, 0).Size())
          << observer->Name();
    }
  }

  int FileCloseState(vel::Participant& iParticipant) {
    vel::CurrentParticipantScope scope(&iParticipant);
    return VELCommandHeader::GetHeaderFromList("FileClose", 1)->GetAvailability(256);
  }

  vel::TraceBuffer trace;
  vel::RunLoop loop;
  vel::EmbeddedCoReview review{vel::testing::SampleLibrary(), loop};
  vel::Participant* leader = nullptr;
  std::vector<vel::Participant*> observers;
};

TEST_F(CoReviewWindowsTest, ObserversFollowSharedAndPrivateWindowsOpenedActivatedAndClosed) {
  VELFrmWindow* bracket = Open("Bracket");
  ExpectInStep();
  EXPECT_EQ(SharedView(*leader), (View{{{1, "Bracket"}}, 1}));
  VELFrmWindow* gearbox = Open("Gearbox");
  ExpectInStep();
  Activate(bracket);
  ExpectInStep();
  EXPECT_EQ(SharedView(*observers[0]).current, 1);

  // A private window: the observers stay on the last shared one and are told.
  VELFrmWindow* hidden = Open("Gearbox", false);
  EXPECT_EQ(IdOf(hidden), -1);
  ExpectInStep(1);
  for (vel::Participant* observer : observers)
    EXPECT_EQ(observer->Record().notices, std::vector<vel::Notice>{kEntersPrivate})
        << observer->Name();
  Activate(gearbox);
  ExpectInStep();
  for (vel::Participant* observer : observers)
    EXPECT_EQ(observer->Record().notices, (std::vector<vel::Notice>{kEntersPrivate, kBackToPublic}))
        << observer->Name();
  EXPECT_EQ(leader->Record().notices, (std::vector<vel::Notice>{kLeaderEntering, kLeaderBack}));

  VELFrmWindow* second = Open("Bracket");
  EXPECT_EQ(IdOf(second), 3);
  ExpectInStep();
  // Closing windows that are not current, private then shared.
  Close(hidden);
  ExpectInStep();
  Activate(bracket);
  Close(gearbox);
  ExpectInStep();
  EXPECT_EQ(SharedView(*leader), (View{{{1, "Bracket"}, {3, "Bracket#2"}}, 1}));
  // Closing the current window: the leader goes back to the one before.
  Close(bracket);
  ExpectInStep();
  EXPECT_EQ(SharedView(*leader), (View{{{3, "Bracket#2"}}, 3}));

  for (vel::Participant* observer : observers) {
    EXPECT_EQ(observer->Record().commandsStarted,
              (std::vector<std::string>{"FileClose", "FileClose"}))
        << observer->Name();
    EXPECT_TRUE(observer->Record().commandsRefused.empty()) << observer->Name();
    // Closing stays out of the observer's own reach.
    EXPECT_EQ(FileCloseState(*observer), 0) << observer->Name();
    EXPECT_EQ(observer->modesInForce.count(256), 1u) << observer->Name();
  }
  EXPECT_EQ(leader->modesInForce.count(128), 1u);
  EXPECT_EQ(leader->Layout().GetWindowList(0, 0).Size(), 1);
}

TEST_F(CoReviewWindowsTest, ASharedWindowOpenedFromAPrivateSpaceReachesTheObservers) {
  VELFrmWindow* bracket = Open("Bracket");
  Open("Gearbox", false);
  ExpectInStep(1);
  VELFrmWindow* shared = Open("Gearbox");
  EXPECT_EQ(IdOf(shared), 2);
  ExpectInStep();
  // The observers hear of the leader's return once it activates a window they have.
  Activate(bracket);
  ExpectInStep();
  for (vel::Participant* observer : observers)
    EXPECT_EQ(observer->Record().notices, (std::vector<vel::Notice>{kEntersPrivate, kBackToPublic}))
        << observer->Name();
}

TEST_F(CoReviewWindowsTest, ALateJoinerGetsTheLeadersSharedWindowsWithTheirIds) {
  Open("Bracket");
  VELFrmWindow* gearbox = Open("Gearbox");
  Open("Bracket", false);
  Open("Bracket");
  Activate(gearbox);
  ExpectInStep();
  vel::Participant& late = review.Join("late");
  observers.push_back(&late);
  ExpectInStep();
  EXPECT_EQ(SharedView(late), (View{{{1, "Bracket"}, {2, "Gearbox"}, {3, "Bracket#3"}}, 2}));
  // From then on it follows like the others.
  VELFrmWindow* next = Open("Gearbox");
  EXPECT_EQ(IdOf(next), 4);
  ExpectInStep();
  Close(next);
  ExpectInStep();
  EXPECT_EQ(SharedView(late).current, 2);
}

// What the frames keep that could grow with the events of a session.
struct Footprint {
  long objects = 0;
  std::vector<int> registrations;  // per participant, on every publisher it has
  friend bool operator==(const Footprint&, const Footprint&) = default;
};

Footprint FootprintOf(const std::vector<vel::Participant*>& iParticipants) {
  Footprint footprint{vel::LiveObjectCount(), {}};
  for (vel::Participant* participant : iParticipants) {
    VELFrmLayout& layout = participant->Layout();
    int count = layout.CountCallbacks() + layout.GetCallbackManager()->CountCallbacks() +
                participant->Frame().GetDispatcher()->CountCallbacks() +
                participant->ApplicationBus().CountCallbacks();
    for (VELFrmWindow* window : layout.GetWindowList(0, 0))
      count += window->GetEditor().GetCSO()->CountCallbacks();
    footprint.registrations.push_back(count);
  }
  return footprint;
}

// A long session: the leader goes back and forth between two shared windows
// a hundred thousand times. The observers follow to the last event, and
// nothing the frames keep grows with the events: the objects alive, the
// registrations, and the record of the availability applied, which keeps the
// latest calls.
TEST_F(CoReviewWindowsTest, ALongSessionFollowsToTheEndAndKeepsNothingPerEvent) {
  vel::SetDevelopmentStage(0);
  VELFrmWindow* const windows[] = {Open("Bracket"), Open("Gearbox")};
  constexpr int kWarm = 1000;
  constexpr int kEvents = 100000;
  for (int event = 0; event < kWarm; ++event) Activate(windows[event % 2]);
  const Footprint warmed = FootprintOf(review.Participants());
  for (int event = 0; event < kEvents; ++event) Activate(windows[event % 2]);
  ExpectInStep();
  EXPECT_EQ(FootprintOf(review.Participants()), warmed);
  const auto last = [](vel::Participant& iParticipant) {
    const std::vector<vel::AvailabilityCall>& calls = iParticipant.Record().availability;
    EXPECT_LE(calls.size(), vel::FrameRecord::kAvailabilityKept) << iParticipant.Name();
    return calls.empty() ? vel::AvailabilityCall{0, -1} : calls.back();
  };
  EXPECT_EQ(last(*leader), (vel::AvailabilityCall{128, 1}));
  for (vel::Participant* observer : observers)
    EXPECT_EQ(last(*observer), (vel::AvailabilityCall{256, 1})) << observer->Name();
  // The record still tells the calls in order once it has let the oldest go.
  leader->Record().availability.clear();
  Activate(windows[0]);
  EXPECT_EQ(leader->Record().availability, (std::vector<vel::AvailabilityCall>{{128, 1}}));
}

TEST_F(CoReviewWindowsTest, TheEndOfTheCoReviewClearsTheIdsOfEveryParticipant) {
  Open("Bracket");
  Open("Gearbox");
  Open("Gearbox", false);
  review.End();
  for (vel::Participant* participant : review.Participants())
    for (VELFrmWindow* window : participant->Layout().GetWindowList(0, 0))
      EXPECT_EQ(IdOf(window), -1) << participant->Name() << " " << window->GetName();
}

}  // namespace
