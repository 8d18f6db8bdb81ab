// Windows and editors closed in every order during a co-review: a leader with
// two observers, four windows (two on one document, so that a window can go
// while its editor stays, and a private one), the selection changed in the
// current editor before every close. Each observer keeps the leader's shared
// windows, and nothing touches a window, an editor or a selection set that is
// gone (use after free under the asan preset).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/frame/ObjectModel.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"

namespace {

using vel::Participant;
using Names = std::vector<std::string>;

const vel::DocumentLibrary& Library() {
  static const vel::DocumentLibrary library = [] {
    vel::DocumentLibrary made;
    vel::testing::Define(made, {"Bracket", "Part", {"Body/Pad", "Body/Pocket", "Sketch"}});
    vel::testing::Define(made, {"Gearbox", "Product", {"Shaft", "Housing/Cover"}});
    vel::testing::Define(made, {"Notes", "Drawing", {"Sheet"}});
    return made;
  }();
  return library;
}

struct LeaderWindow {
  const char* name;
  const char* document;
  bool shared;
  const char* entity;  // selected before each close while the window is current
};

constexpr std::array<LeaderWindow, 4> kWindows = {{
    {"Bracket", "Bracket", true, "Bracket/Body/Pad"},
    {"Gearbox", "Gearbox", true, "Gearbox/Shaft"},
    {"Bracket#2", "Bracket", true, "Bracket/Sketch"},
    {"Notes", "Notes", false, "Notes/Sheet"},
}};

// Who closes: the leader alone, or the first observer closes its own copy of
// each shared window before the leader does.
enum class Closer { Leader, ObserverFirst };

struct CloseOrder {
  std::array<int, 4> order;
  Closer closer;
};

std::string NameOf(const CloseOrder& iCase) {
  std::string name = iCase.closer == Closer::Leader ? "Leader" : "ObserverFirst";
  for (int index : iCase.order) {
    std::string window = kWindows[static_cast<std::size_t>(index)].name;
    window.erase(std::remove(window.begin(), window.end(), '#'), window.end());
    name += "_" + window;
  }
  return name;
}

void PrintTo(const CloseOrder& iCase, std::ostream* oStream) {
  *oStream << NameOf(iCase);
}

// Every order of the four windows, for each closer.
std::vector<CloseOrder> EveryOrder() {
  std::vector<CloseOrder> cases;
  for (Closer closer : {Closer::Leader, Closer::ObserverFirst}) {
    std::array<int, 4> order = {0, 1, 2, 3};
    do cases.push_back({order, closer});
    while (std::next_permutation(order.begin(), order.end()));
  }
  return cases;
}

Names WindowNames(Participant& iParticipant, bool iSharedOnly) {
  Names names;
  for (VELFrmWindow* window : iParticipant.Layout().GetWindowList(0, 0))
    if (!iSharedOnly || window->IsCollaborated()) names.push_back(window->GetName());
  return names;
}

class CloseOrderTest : public ::testing::TestWithParam<CloseOrder> {
 protected:
  CloseOrderTest() {
    vel::faults::Reset();
    vel::SetDevelopmentStage(1);
    vel::SetTraceWithoutPointers(true);
    vel::SetProjectActivationLevel(2);  // read once per process
    review.Start();
    for (const LeaderWindow& window : kWindows) {
      review.Act(leader, [&] {
        leader.nextWindowCollaborated = window.shared;
        leader.Layout().OpenWindow(*leader.LoadDocument(window.document), window.name);
      });
    }
  }

  // The person at the participant's frame selects what the window shows.
  void SelectIn(Participant& iParticipant, const LeaderWindow& iWindow) {
    VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
    vel::Entity* entity = iParticipant.ResolveOpenEntity(iWindow.entity);
    if (!editor || !entity || &entity->OwnerDocument() != &editor->Document()) return;
    auto* path = new VELPathElement(vel::Document::ChainTo(*entity));
    editor->GetCSO()->AddElement(path, 1);
    path->Release();
  }

  void Close(Participant& iParticipant, const LeaderWindow& iWindow) {
    review.Act(iParticipant, [&] {
      VELFrmWindow* window = iParticipant.Layout().FindWindow(iWindow.name);
      if (!window) return;
      iParticipant.Layout().SetCurrentWindow(window);
      SelectIn(iParticipant, iWindow);
      iParticipant.Layout().CloseWindow(window);
    });
  }

  vel::TraceBuffer trace;
  vel::RunLoop loop;
  vel::EmbeddedCoReview review{Library(), loop};
  Participant& leader = review.AddParticipant("leader");
  Participant& first = review.AddParticipant("first");
  Participant& second = review.AddParticipant("second");
};

TEST_P(CloseOrderTest, ObserversKeepTheSharedWindowsAndNothingTouchesWhatIsGone) {
  ASSERT_EQ(WindowNames(first, false), (Names{"Bracket", "Gearbox", "Bracket#2"}));
  for (int index : GetParam().order) {
    const LeaderWindow& window = kWindows[static_cast<std::size_t>(index)];
    if (GetParam().closer == Closer::ObserverFirst && window.shared) Close(first, window);
    Close(leader, window);
    const Names shared = WindowNames(leader, true);
    EXPECT_EQ(WindowNames(second, false), shared) << "after " << window.name;
    EXPECT_EQ(WindowNames(first, false), shared) << "after " << window.name;
  }
  for (Participant* participant : {&leader, &first, &second}) {
    EXPECT_EQ(participant->Layout().GetWindowList(0, 0).Size(), 0) << participant->Name();
    vel::CurrentParticipantScope scope(participant);
    EXPECT_EQ(VELFrmEditor::GetCurrentEditor(), nullptr) << participant->Name();
  }
  // The review goes on: a window opened now is shared and followed as before.
  review.Act(leader, [&] {
    leader.nextWindowCollaborated = true;
    leader.Layout().OpenWindow(*leader.LoadDocument("Gearbox"));
    SelectIn(leader, kWindows[1]);
  });
  for (Participant* observer : {&first, &second}) {
    EXPECT_EQ(WindowNames(*observer, false), Names{"Gearbox"}) << observer->Name();
    vel::CurrentParticipantScope scope(observer);
    VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
    ASSERT_NE(editor, nullptr) << observer->Name();
    EXPECT_EQ(editor->GetCSO()->GetSize(), 1) << observer->Name();
  }
  review.End();
}

INSTANTIATE_TEST_SUITE_P(Lifetime, CloseOrderTest, ::testing::ValuesIn(EveryOrder()),
                         [](const auto& iInfo) { return NameOf(iInfo.param); });

}  // namespace
