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

class StudioTest : public ::testing::Test {
 public:
  explicit StudioTest(int iObservers = 2);
  ~StudioTest() override;

  // Script lines carried out as gestures are, the windows following; a line
  // that cannot run fails the test.
  void Run(const std::string& iLines);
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

  // What the tree shows selected, in document order.
  std::vector<std::string> TreeSelection(const std::string& iParticipant,
                                         const std::string& iWindow);
  // What the frame holds.
  const coreview::ParticipantState& State(const std::string& iParticipant) const;
  std::string CurrentWindow(const std::string& iParticipant);
  QString Status(const std::string& iParticipant);

  std::ostringstream timeline;
  std::ostringstream errors;
  std::unique_ptr<EmbeddedShownReview> review;
  std::unique_ptr<Studio> studio;
};

}  // namespace studio::testing
