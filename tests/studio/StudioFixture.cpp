#include "StudioFixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <optional>

#include "Platform.h"
#include "Script.h"
#include "StepFileChooser.h"
#include "support/FrameFixture.h"
#include "vel/frame/Participant.h"

namespace studio::testing {
namespace {

// One application for the process, made before any test and kept to its end.
class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    static int arguments = 1;
    static char name[] = "studio_tests";
    static char* program[] = {name, nullptr};
    _application = std::make_unique<QApplication>(arguments, program);
  }
  void TearDown() override { _application.reset(); }

 private:
  std::unique_ptr<QApplication> _application;
};

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment());

}  // namespace

StudioTest::StudioTest(int iObservers) {
  vel::testing::Must(coreview::PreparePlatform(nullptr, false));
  review = vel::testing::Must(EmbeddedShownReview::Open(iObservers, timeline, errors));
  studio = std::make_unique<Studio>(*review);
  studio->Show();
  for (ParticipantWindow* window : studio->Windows())
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
}

StudioTest::~StudioTest() {
  studio.reset();
  review.reset();
  coreview::ReleaseTrace();
}

void StudioTest::Run(const std::string& iLines) {
  const coreview::Script script = vel::testing::Must(coreview::ParseScript("test", iLines));
  for (const coreview::Command& command : script.commands) {
    bool ran = false;
    vel::Status done;
    review->Submit(script.file, command, [&](const vel::Status& iDone) {
      ran = true;
      done = iDone;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; })) << command.text;
    ASSERT_TRUE(done) << done.Why();
  }
  Settle();
}

void StudioWindows::Settle() {
  // A gesture's drain is queued while the event is handled; what the windows
  // then lay out is queued in its turn.
  for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
}

ParticipantWindow& StudioWindows::Window(const std::string& iParticipant) {
  ParticipantWindow* window = studio->WindowOf(iParticipant);
  if (!window) throw std::invalid_argument("no window of " + iParticipant);
  return *window;
}

DocumentWindow& StudioWindows::Document(const std::string& iParticipant,
                                        const std::string& iWindow) {
  DocumentWindow* window = Window(iParticipant).FindWindow(iWindow);
  if (!window) throw std::invalid_argument("no window " + iWindow + " on " + iParticipant);
  return *window;
}

QTreeView& StudioWindows::Tree(const std::string& iParticipant, const std::string& iWindow) {
  return Document(iParticipant, iWindow).Tree();
}

QModelIndex StudioWindows::Item(const std::string& iParticipant, const std::string& iWindow,
                                const std::string& iPath) {
  const vel::Entity* entity = Window(iParticipant).Participant().ResolveOpenEntity(iPath);
  if (!entity) throw std::invalid_argument("no entity " + iPath + " on " + iParticipant);
  return Document(iParticipant, iWindow).Model().IndexOf(entity);
}

void StudioWindows::Focus(const std::string& iParticipant) {
  ParticipantWindow& window = Window(iParticipant);
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

void StudioWindows::Click(const std::string& iParticipant, const std::string& iWindow,
                          const std::string& iPath, Qt::KeyboardModifiers iModifiers) {
  QTreeView& tree = Tree(iParticipant, iWindow);
  const QModelIndex item = Item(iParticipant, iWindow, iPath);
  tree.scrollTo(item);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, iModifiers, tree.visualRect(item).center());
  Settle();
}

void StudioWindows::DoubleClick(const std::string& iParticipant, const std::string& iWindow,
                                const std::string& iPath) {
  QTreeView& tree = Tree(iParticipant, iWindow);
  const QModelIndex item = Item(iParticipant, iWindow, iPath);
  tree.scrollTo(item);
  // As a window system says it: a click, then the second press as a double click.
  const QPoint at = tree.visualRect(item).center();
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  Settle();
}

void StudioWindows::ClickTitle(const std::string& iParticipant, const std::string& iWindow) {
  Focus(iParticipant);
  DocumentWindow& window = Document(iParticipant, iWindow);
  QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(window.width() / 2, 8));
  Settle();
}

::testing::AssertionResult StudioWindows::Choose(const std::string& iParticipant,
                                                 const std::string& iFile) {
  // The one shown: a chooser closed before is deleted later, not at once.
  QPointer<QFileDialog> chooser;
  (void)QTest::qWaitFor(
      [&] {
        for (QFileDialog* shown : Window(iParticipant).findChildren<QFileDialog*>(kStepFileChooser))
          if (shown->isVisible()) chooser = shown;
        return !chooser.isNull();
      },
      30'000);
  if (!chooser) return ::testing::AssertionFailure() << "no file chooser";
  if (!QTest::qWaitForWindowExposed(chooser))
    return ::testing::AssertionFailure() << "the chooser is not shown";
  auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
  auto* buttons = chooser->findChild<QDialogButtonBox*>();
  if (!name || !buttons || !buttons->button(QDialogButtonBox::Open))
    return ::testing::AssertionFailure() << "the chooser has no file name or Open";
  // A chooser still reading its folder may clear the name typed, and its
  // completions pop up over Open: typed again until it takes the file, which
  // is read and checked before the chooser goes.
  for (int attempt = 0; attempt < 5; ++attempt) {
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, QString::fromStdString(iFile));
    if (QWidget* completions = QApplication::activePopupWidget()) completions->hide();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    if (QTest::qWaitFor([&] { return !chooser || !chooser->isVisible(); }, 6'000))
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the chooser did not take " << iFile;
}

std::vector<std::string> StudioWindows::TreeSelection(const std::string& iParticipant,
                                                      const std::string& iWindow) {
  DocumentWindow& window = Document(iParticipant, iWindow);
  QModelIndexList selected = window.Tree().selectionModel()->selectedIndexes();
  std::vector<std::pair<std::size_t, std::string>> ordered;
  for (const QModelIndex& index : selected) {
    const vel::Entity* entity = window.Model().EntityAt(index);
    ordered.emplace_back(window.Model().OrderOf(entity), entity->Identifier());
  }
  std::sort(ordered.begin(), ordered.end());
  std::vector<std::string> paths;
  paths.reserve(ordered.size());
  for (auto& [order, path] : ordered) paths.push_back(std::move(path));
  return paths;
}

const coreview::ParticipantState& StudioTest::State(const std::string& iParticipant) const {
  const coreview::ParticipantState* state = review->State().Find(iParticipant);
  if (!state) throw std::invalid_argument("no participant " + iParticipant);
  return *state;
}

std::string StudioWindows::CurrentWindow(const std::string& iParticipant) {
  DocumentWindow* window = Window(iParticipant).CurrentWindow();
  return window ? window->Name() : "";
}

QString StudioWindows::Status(const std::string& iParticipant) {
  return Window(iParticipant).statusBar()->currentMessage();
}

}  // namespace studio::testing
