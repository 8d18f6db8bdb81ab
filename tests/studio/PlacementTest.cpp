// Where the windows go on a display with a window manager: the embedded
// mode's windows tiled over the screen, their title bars on it; a window
// alone (a participant in a process of its own) sized, and placed by the
// window manager as any new window is.
#include <gmock/gmock.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <string>
#include <vector>

#include "StudioFixture.h"

namespace studio::testing {
namespace {

QRect Screen() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

// Framed by the window manager (a title bar above the window) and shown.
bool Framed(const QWidget& iWindow) {
  return iWindow.isVisible() && iWindow.frameGeometry().top() < iWindow.geometry().top();
}

std::string Told(const QRect& iRect) {
  return std::to_string(iRect.width()) + "x" + std::to_string(iRect.height()) + "+" +
         std::to_string(iRect.x()) + "+" + std::to_string(iRect.y());
}

class Placement : public StudioTest {
 public:
  Placement() : StudioTest(2) {}
};

TEST_F(Placement, TheEmbeddedWindowsShareTheScreenTheirTitleBarsOnIt) {
  const std::vector<ParticipantWindow*> windows = studio->Windows();
  ASSERT_EQ(windows.size(), 3u);
  // Tiled once framed: each frame as wide as a third of the screen.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (const ParticipantWindow* window : windows)
      if (!Framed(*window) || window->frameGeometry().width() != Screen().width() / 3) return false;
    return true;
  }));
  Settle();
  long covered = 0;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const QRect frame = windows[i]->frameGeometry();
    EXPECT_TRUE(Screen().contains(frame)) << Told(frame) << " on " << Told(Screen());
    EXPECT_GE(frame.height(), Screen().height() * 9 / 10) << Told(frame);
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(frame.intersects(windows[j]->frameGeometry()))
          << Told(frame) << " over " << Told(windows[j]->frameGeometry());
    covered += static_cast<long>(frame.width()) * frame.height();
  }
  EXPECT_GE(covered, static_cast<long>(Screen().width()) * Screen().height() * 9 / 10);
  // The leader first, from the left.
  EXPECT_EQ(Window("leader").frameGeometry().topLeft(), Screen().topLeft());
}

class PlacementAlone : public StudioTest {
 public:
  PlacementAlone() : StudioTest(0) {}
};

TEST_F(PlacementAlone, AWindowAloneIsSizedAndPlacedByTheWindowManager) {
  ParticipantWindow& window = Window("leader");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(window); }));
  EXPECT_FALSE(window.testAttribute(Qt::WA_Moved));
  const QRect frame = window.frameGeometry();
  EXPECT_TRUE(Screen().contains(frame)) << Told(frame) << " on " << Told(Screen());
  EXPECT_GE(frame.width(), Screen().width() / 2) << Told(frame);
  EXPECT_GE(frame.height(), Screen().height() / 2) << Told(frame);
}

}  // namespace
}  // namespace studio::testing
