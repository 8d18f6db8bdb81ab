// The studio in this process, as a person sees it: the leader's and two
// observers' windows on the screen that Qt was given, driven with QTest
// mouse and key events, and what each participant's widgets show.
#pragma once

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTreeView>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentWindow.h"
#include "EmbeddedShownReview.h"
#include "ParticipantWindow.h"
#include "Studio.h"

namespace studio::testing {

// The studio's windows as a person sees and drives them, whatever review
// they show.
class StudioWindows : public ::testing::Test {
 public:
  // Until every gesture made so far has been carried out and shown.
  void Settle();

  ParticipantWindow& Window(const std::string& iParticipant);
  DocumentWindow& Document(const std::string& iParticipant, const std::string& iWindow);
  QTreeView& Tree(const std::string& iParticipant, const std::string& iWindow);
  // The tree's row of "DOC/ENTITY".
  QModelIndex Item(const std::string& iParticipant, const std::string& iWindow,
                   const std::string& iPath);
  // Makes the participant's main window the active one, as a click on it
  // would: keyboard shortcuts go to the active window.
  void Focus(const std::string& iParticipant);
  void Click(const std::string& iParticipant, const std::string& iWindow, const std::string& iPath,
             Qt::KeyboardModifiers iModifiers = Qt::NoModifier);
  void DoubleClick(const std::string& iParticipant, const std::string& iWindow,
                   const std::string& iPath);
  // A click on a document window's title bar, its main window active.
  void ClickTitle(const std::string& iParticipant, const std::string& iWindow);
  // In the STEP file chooser over the participant's window: the file's name
  // typed, then Open clicked. Whether the chooser took it.
  ::testing::AssertionResult Choose(const std::string& iParticipant, const std::string& iFile);

  // What the tree shows selected, in document order.
  std::vector<std::string> TreeSelection(const std::string& iParticipant,
                                         const std::string& iWindow);
  std::string CurrentWindow(const std::string& iParticipant);
  QString Status(const std::string& iParticipant);

  std::unique_ptr<Studio> studio;
};

class StudioTest : public StudioWindows {
 public:
  explicit StudioTest(int iObservers = 2);
  ~StudioTest() override;

  // Script lines carried out as gestures are, the windows following; a line
  // that cannot run fails the test.
  void Run(const std::string& iLines);
  // What the frame holds.
  const coreview::ParticipantState& State(const std::string& iParticipant) const;

  std::ostringstream timeline;
  std::ostringstream errors;
  std::unique_ptr<EmbeddedShownReview> review;
};

}  // namespace studio::testing
