#include "ParticipantWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "DocumentFiles.h"
#include "DocumentWindow.h"
#include "EventWatcher.h"
#include "FileReading.h"
#include "FollowFrame.h"
#include "Gestures.h"
#include "HeaderActions.h"
#include "ModelView.h"
#include "NoticeBanner.h"
#include "PlainWords.h"
#include "PresencePanel.h"
#include "RefusedCloseStyle.h"
#include "StepFileChooser.h"
#include "TiledArea.h"
#include "WorkbenchSelector.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELFrmLayout.h"
#include "vel/frame/Participant.h"
#include "vel/service/CoReviewRules.h"

namespace studio {
namespace {

std::string Unnumbered(const vel::Status& iDone, int iGesture) {
  // A failure of the review, not of the gesture, is told without the
  // gesture's number; bad input as the runner named it.
  const std::string& why = iDone.Why();
  const std::string number = coreview::ScriptFailure("gesture", iGesture, "").Why();
  if (iDone.GetKind() == vel::Status::Kind::Failed && why.starts_with(number))
    return why.substr(number.size());
  return why;
}

using coreview::Verb;

constexpr const char* kEnded = "The co-review has ended";
constexpr const char* kLost = "Connection lost";

}  // namespace

ParticipantWindow::ParticipantWindow(ShownReview& iReview, vel::Participant& iParticipant)
    : _review(iReview),
      _participant(iParticipant),
      _area(new TiledArea()),
      _notice(new NoticeBanner(NoticeBanner::Kind::Notice)),
      _error(new NoticeBanner(NoticeBanner::Kind::Error)),
      _presence(new PresencePanel()),
      _headers(new HeaderActions(iParticipant, this)),
      _workbench(new WorkbenchSelector()),
      _followAgain(new QAction("Follow the leader again", this)),
      _openCopy(new QAction("Open a copy...", this)),
      _openFile(new QAction("&Open...", this)),
      _followFrame(new FollowFrame(_area, *_followAgain, *_openCopy)),
      _titleBars(new RefusedCloseStyle()),
      _deletions(
          std::make_unique<EventWatcher>(iParticipant.Layout(), VELFrmWindow::WINDOW_DELETED(),
                                         [this](void* iWindow) { FrameWindowDeleted(iWindow); })) {
  ShowName();
  _titleBars->setParent(this);
  _area->setObjectName("area");
  auto* central = new QWidget();
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(_error);
  column->addWidget(_notice);
  column->addWidget(_followFrame, 1);
  setCentralWidget(central);
  auto* dock = new QDockWidget("Presence", this);
  dock->setObjectName("presenceDock");
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  dock->setWidget(_presence);
  dock->setTitleBarWidget(new QWidget(dock));
  addDockWidget(Qt::BottomDockWidgetArea, dock);
  statusBar()->setObjectName("status");

  connect(_area, &QMdiArea::subWindowActivated, this, &ParticipantWindow::SubWindowActivated);
  connect(_headers, &HeaderActions::Triggered, this, &ParticipantWindow::HeaderTriggered);
  connect(_workbench, &WorkbenchSelector::Chosen, this,
          [this](const std::string& iName, bool iWorkshop) {
            Submit(gestures::Act(_participant.Name(), iWorkshop ? Verb::Workshop : Verb::Workbench,
                                 {iName}));
          });
  // Everything at once, from wherever the focus is in the window.
  _followAgain->setObjectName("followAgain");
  _followAgain->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence("Ctrl+Shift+F")});
  _followAgain->setShortcutContext(Qt::WindowShortcut);
  addAction(_followAgain);
  connect(_followAgain, &QAction::triggered, this,
          [this] { Submit(gestures::Act(_participant.Name(), Verb::Follow, {"again"})); });
  _openCopy->setObjectName("openCopy");
  connect(_openCopy, &QAction::triggered, this, &ParticipantWindow::ChooseCopy);
  _openFile->setObjectName("openFile");
  _openFile->setShortcut(QKeySequence::Open);
  _openFile->setVisible(_review.Files() != nullptr);
  connect(_openFile, &QAction::triggered, this, [this] {
    ChooseStepFile(*this, "Open a STEP file",
                   [this](const QString& iFile) { OpenFile(iFile.toStdString()); });
  });
  // Always there, so that a refused close is told rather than silent.
  auto* closeKey = new QShortcut(QKeySequence("Ctrl+W"), this);
  connect(closeKey, &QShortcut::activated, this, [this] { HeaderTriggered("FileClose"); });
  BuildMenus();
  Refresh();
}

ParticipantWindow::~ParticipantWindow() {
  // The area's windows are closed by QWidget's destructor, when this is one
  // no more: what the area signals then reaches nobody.
  disconnect(_area, nullptr, this, nullptr);
}

void ParticipantWindow::BuildMenus() {
  _openMenu = new QMenu("&Open", this);
  _openMenu->setObjectName("openMenu");
  _openPrivateMenu = new QMenu("Open &private", this);
  _openPrivateMenu->setObjectName("openPrivateMenu");
  ShowDocuments();

  QMenu* file = menuBar()->addMenu("&File");
  file->addAction(_openFile);
  for (QAction* action : _headers->InGroup(HeaderActions::Group::File)) {
    file->addAction(action);
    if (action->objectName() == "FileOpen") file->addMenu(_openPrivateMenu);
  }
  QMenu* edit = menuBar()->addMenu("&Edit");
  for (QAction* action : _headers->InGroup(HeaderActions::Group::Edit)) edit->addAction(action);
  if (const auto others = _headers->InGroup(HeaderActions::Group::Other); !others.empty()) {
    QMenu* commands = menuBar()->addMenu("&Commands");
    for (QAction* action : others) commands->addAction(action);
  }
  _reviewMenu = menuBar()->addMenu("&Review");
  _reviewMenu->setObjectName("reviewMenu");
  for (const auto& [verb, text] :
       {std::pair{Verb::Start, "&Start the co-review"}, std::pair{Verb::End, "&End the co-review"},
        std::pair{Verb::Sync, "S&ynchronize"}, std::pair{Verb::Join, "&Add an observer"}}) {
    QAction* action = _reviewMenu->addAction(text);
    action->setObjectName(coreview::VerbName(verb));
    connect(action, &QAction::triggered, this,
            [this, verb = verb] { Submit(gestures::OfReview(verb)); });
  }
  _reviewMenu->menuAction()->setVisible(_review.Leads(_participant));

  // An observer stops following the leader's 3D view, and comes back to it,
  // with one action.
  _follow = new QAction("Follow the leader's view", this);
  _follow->setObjectName("follow");
  _follow->setCheckable(true);
  connect(_follow, &QAction::toggled, this, [this](bool iOn) {
    if (_following || iOn == _participant.View().Following()) return;
    Submit(gestures::Act(_participant.Name(), Verb::Follow, {iOn ? "on" : "off"}));
  });
  _viewMenu = menuBar()->addMenu("&View");
  _viewMenu->setObjectName("viewMenu");
  _viewMenu->addAction(_followAgain);
  _viewMenu->addAction(_follow);
  _viewMenu->addSeparator();
  // The current window's 3D view, as the person's own camera.
  for (const auto& [name, text, keys, move] :
       {std::tuple{"fitAll", "&Fit all", QKeySequence("Ctrl+0"), &ModelView::FitAll},
        std::tuple{"resetView", "&Reset the view", QKeySequence("Ctrl+R"),
                   &ModelView::ResetView}}) {
    QAction* action = _viewMenu->addAction(text);
    action->setObjectName(name);
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, [this, move = move] {
      DocumentWindow* window = CurrentWindow();
      if (!window || !window->View()) {
        Tell("no 3D view in the current window");
        return;
      }
      (window->View()->*move)();
    });
  }

  QToolBar* toolbar = addToolBar("Commands");
  toolbar->setObjectName("commands");
  toolbar->setMovable(false);
  for (QAction* action : _headers->All()) toolbar->addAction(action);
  if (auto* open = qobject_cast<QToolButton*>(toolbar->widgetForAction(_headers->Find("FileOpen"))))
    open->setPopupMode(QToolButton::InstantPopup);
  toolbar->addSeparator();
  toolbar->addWidget(new QLabel(" Workbench: "));
  toolbar->addWidget(_workbench);
  toolbar->addSeparator();
  toolbar->addAction(_follow);
  if (QAction* open = _headers->Find("FileOpen")) open->setMenu(_openMenu);
}

void ParticipantWindow::Submit(coreview::Command iCommand) {
  const int gesture = iCommand.line = ++_gestures;
  QPointer<ParticipantWindow> self(this);
  _review.Submit("gesture", std::move(iCommand), [self, gesture](const vel::Status& iDone) {
    if (!self || iDone) return;
    self->Tell(QString::fromStdString(Unnumbered(iDone, gesture)));
    // The trees and views show what the frame holds, not what was asked.
    for (DocumentWindow* window : self->Windows()) {
      window->ForgetToldCamera();
      if (window->FrameWindow()) window->Follower().Resync();
    }
  });
}

void ParticipantWindow::OnWindow(DocumentWindow& iWindow, const coreview::Command& iCommand) {
  // What the user does in a window's tree is done in that window: it becomes
  // the current one first, as a click on it would make it.
  if (iCommand.verb != Verb::Close) AskCurrent(iWindow);
  Submit(iCommand);
}

void ParticipantWindow::AskCurrent(DocumentWindow& iWindow) {
  // Asked once until the frame has answered: a click both activates the
  // window in Qt and acts in its tree.
  if (!iWindow.FrameWindow() || &iWindow == _askedCurrent ||
      iWindow.FrameWindow() == _participant.Layout().GetCurrentWindow())
    return;
  _askedCurrent = &iWindow;
  Submit(gestures::Act(_participant.Name(), Verb::Activate, {iWindow.Name()}));
}

void ParticipantWindow::HeaderTriggered(const std::string& iHeader) {
  if (iHeader == "FileOpen") {
    _openMenu->popup(QCursor::pos());
  } else if (iHeader == "FileClose") {
    if (DocumentWindow* window = CurrentWindow())
      Submit(gestures::Act(_participant.Name(), Verb::Close, {window->Name()}));
    else
      Tell("no window to close");
  } else if (iHeader == "EditObject") {
    OnCurrentEntity(Verb::Edit);
  } else if (iHeader == "ActivateObject") {
    OnCurrentEntity(Verb::ActivateCommand);
  } else {
    _review.StartCommand(_participant, iHeader);
  }
}

void ParticipantWindow::OnCurrentEntity(Verb iVerb) {
  DocumentWindow* window = CurrentWindow();
  const vel::Entity* entity = window ? window->CurrentEntity() : nullptr;
  if (!entity) {
    Tell("choose an object in the tree first");
    return;
  }
  Submit(gestures::Act(_participant.Name(), iVerb, {entity->Identifier()}));
}

void ParticipantWindow::SubWindowActivated(QMdiSubWindow* iWindow) {
  // Qt activates again what was active when a main window comes back: that
  // is the frame's current window already, and no gesture.
  if (auto* window = qobject_cast<DocumentWindow*>(iWindow); window && !_following)
    AskCurrent(*window);
}

void ParticipantWindow::FrameWindowDeleted(void* iWindow) {
  for (DocumentWindow* window : Windows())
    if (window->FrameWindow() == iWindow) window->Detach();
}

QMdiArea& ParticipantWindow::Area() const {
  return *_area;
}

std::vector<DocumentWindow*> ParticipantWindow::Windows() const {
  std::vector<DocumentWindow*> windows;
  for (QMdiSubWindow* window : _area->subWindowList())
    if (auto* document = qobject_cast<DocumentWindow*>(window)) windows.push_back(document);
  return windows;
}

DocumentWindow* ParticipantWindow::FindWindow(std::string_view iName) const {
  for (DocumentWindow* window : Windows())
    if (window->Name() == iName) return window;
  return nullptr;
}

DocumentWindow* ParticipantWindow::CurrentWindow() const {
  return qobject_cast<DocumentWindow*>(_area->currentSubWindow());
}

void ParticipantWindow::ShowName() {
  // An observer that came without a name is given one when it takes part.
  const QString name = QString::fromStdString(_participant.Name());
  if (name == objectName() && !windowTitle().isEmpty()) return;
  setObjectName(name);
  setWindowTitle(name + " - coreview-studio");
}

void ParticipantWindow::Refresh() {
  _following = true;
  _askedCurrent = nullptr;
  vel::CurrentParticipantScope scope(&_participant);
  ShowName();
  ShowWindows();
  const VELFrmContext& context = _participant.Context();
  _workbench->Show(context.GetWorkbenchName().Str(), context.GetWorkshopName().Str(),
                   _participant.workshops);
  _headers->Refresh();
  ShowDocuments();
  ShowNotices();
  const studio::Presence presence = _review.PresenceOf(_participant);
  _presence->Show(presence);
  ShowFollowing(presence);
  ShowStanding(presence);
  ShowReviewMenu();
  _follow->setVisible(!_review.Leads(_participant));
  _followAgain->setVisible(!_review.Leads(_participant));
  _follow->setChecked(_participant.View().Following());
  _following = false;
}

void ParticipantWindow::ShowWindows() {
  bool changed = false;
  for (DocumentWindow* window : Windows()) {
    if (window->FrameWindow()) continue;
    _area->removeSubWindow(window);
    delete window;
    changed = true;
  }
  const std::vector<DocumentWindow*> shown = Windows();
  VELFrmLayout& layout = _participant.Layout();
  for (VELFrmWindow* frameWindow : layout.GetWindowList(0, 0)) {
    if (std::any_of(shown.begin(), shown.end(),
                    [&](DocumentWindow* iWindow) { return iWindow->FrameWindow() == frameWindow; }))
      continue;
    auto* window = new DocumentWindow(_participant.Name(), *frameWindow,
                                      _review.ModelOf(frameWindow->GetDocument().Name()));
    if (!window->NoViewBecause().empty() && !_toldNoView) {
      _toldNoView = true;
      Tell(QString::fromStdString("No 3D view, the tree only: " + window->NoViewBecause()));
    }
    window->setStyle(_titleBars);
    if (const std::string file = _review.FileOf(frameWindow->GetDocument().Name()); !file.empty())
      window->ShowFile(std::filesystem::path(file).filename().string());
    _area->addSubWindow(window);
    connect(window, &DocumentWindow::Gesture, this,
            [this, window](const coreview::Command& iCommand) { OnWindow(*window, iCommand); });
    connect(window, &DocumentWindow::ViewMoved, this, [this, window] { ViewMoved(*window); });
    connect(window, &DocumentWindow::ViewFailed, this,
            [this](const QString& iWhy) { ShowError(iWhy, "3D view"); });
    window->show();
    changed = true;
  }
  DocumentWindow* current = nullptr;
  const VELCommandHeader* close = _participant.FindHeader("FileClose");
  const bool closeRefused = close && !close->CanStart();
  for (DocumentWindow* window : Windows()) {
    window->ShowFrame(vel::rules::WindowIdOf(window->FrameWindow()));
    window->ShowCloseRefused(closeRefused);
    window->ShowCamera(_participant.View());
    if (window->FrameWindow() == layout.GetCurrentWindow()) current = window;
  }
  if (changed) _area->Tile();
  if (current && _area->currentSubWindow() != current) _area->setActiveSubWindow(current);
}

void ParticipantWindow::ViewMoved(DocumentWindow& iWindow) {
  if (!iWindow.View() || !iWindow.FrameWindow()) return;
  // Every participant's camera is its frame's own: the leader's is carried
  // to the observers; an observer that turns its own view stops following
  // the leader's first.
  if (!_review.Leads(_participant) && _participant.View().Following())
    Submit(gestures::Act(_participant.Name(), Verb::Follow, {"off"}));
  Submit(gestures::View(_participant.Name(), iWindow.Name(), iWindow.TellCamera()));
}

void ParticipantWindow::ShowDocuments() {
  // Documents read from files come after the windows.
  std::vector<std::string> documents = _review.Documents();
  if (documents == _documentsShown) return;
  _documentsShown = std::move(documents);
  for (QMenu* menu : {_openMenu, _openPrivateMenu}) {
    menu->clear();
    const bool isPrivate = menu == _openPrivateMenu;
    if (menu == _openMenu && _review.Files()) {
      menu->addAction(_openFile);
      menu->addSeparator();
    }
    for (const std::string& document : _documentsShown) {
      QAction* open = menu->addAction(QString::fromStdString(ShownName(document)));
      open->setObjectName(QString::fromStdString(document));
      connect(open, &QAction::triggered, this, [this, document, isPrivate] {
        Submit(gestures::Open(_participant.Name(), document, isPrivate));
      });
    }
  }
}

std::string ParticipantWindow::ShownName(const std::string& iDocument) const {
  // A document read from a file by its file too: the samples' names may
  // differ from a file's only in case.
  const std::string file = _review.FileOf(iDocument);
  return file.empty() ? iDocument
                      : iDocument + "  (" + std::filesystem::path(file).filename().string() + ")";
}

void ParticipantWindow::ShowNotices() {
  const std::vector<vel::Notice>& notices = _participant.Record().notices;
  if (notices.size() <= _noticesShown) return;
  _noticesShown = notices.size();
  const PlainNotice plain = PlainNoticeOf(notices.back());
  _notice->Show(QString::fromStdString(plain.title), QString::fromStdString(plain.message),
                QString::fromStdString(FrameText(notices.back())));
}

void ParticipantWindow::ShowFollowing(const studio::Presence& iPresence) {
  const Following following = _review.FollowingOf(_participant);
  _followFrame->Show(following, iPresence.leader);
  _followAgain->setText(QString::fromStdString("Follow " + iPresence.leader + " again"));
  _followAgain->setEnabled(following.applies && !following.Follows() && following.lacking.empty());
  _openCopy->setEnabled(following.applies && !following.lacking.empty());
}

void ParticipantWindow::ShowStanding(const studio::Presence& iPresence) {
  // The end, once: it takes the place of what was said while it ran.
  if (iPresence.ended != _endedShown) {
    _endedShown = iPresence.ended;
    if (!_endedShown.empty())
      _notice->Show(kEnded, QString::fromStdString(_endedShown));
    else if (_notice->Title() == kEnded)
      _notice->Dismiss();
  }
  if (iPresence.lost == _lostShown) return;
  const bool back = !_lostShown.empty() && iPresence.lost.empty();
  _lostShown = iPresence.lost;
  if (!_lostShown.empty()) {
    ShowError(QString::fromStdString(_lostShown), kLost);
  } else if (back && _error->isVisibleTo(this) && _error->Title() == kLost) {
    _error->Dismiss();
    Tell("Connected to the NATS server again");
  }
}

void ParticipantWindow::OpenFile(const std::string& iFile) {
  // A file read before: its document is opened again.
  const std::filesystem::path file = std::filesystem::absolute(iFile).lexically_normal();
  for (const std::string& name : _review.Documents())
    if (!_review.FileOf(name).empty() &&
        std::filesystem::absolute(_review.FileOf(name)).lexically_normal() == file) {
      Submit(gestures::Open(_participant.Name(), name, false));
      return;
    }
  new FileReading(*this, file.string(),
                  [this, file](vel::Expected<coreview::DocumentFile> iRead, bool iCancelled) {
                    if (!iRead) {
                      if (iCancelled)
                        Tell("Reading " + QString::fromStdString(file.filename().string()) +
                             " cancelled: nothing was opened");
                      else
                        ShowError(QString::fromStdString(iRead.GetStatus().Why()),
                                  "Document not read");
                      return;
                    }
                    const std::string name = iRead->definition.name;
                    for (const std::string& warning : iRead->warnings)
                      Tell(QString::fromStdString(warning));
                    _review.Files()->ReadAhead(file.string(), "", std::move(*iRead));
                    Submit(coreview::LoadCommand(file.string()));
                    Submit(gestures::Open(_participant.Name(), name, false));
                  });
}

void ParticipantWindow::ChooseCopy() {
  ChooseStepFile(*this, "Open a copy of the leader's document", [this](const QString& iFile) {
    const std::string why = _review.OpenCopy(_participant, iFile.toStdString());
    if (!why.empty()) {
      ShowError(QString::fromStdString(why), "Not the leader's document");
      return;
    }
    _error->Dismiss();
    Tell("Your copy is open: joining the leader's windows");
  });
}

void ParticipantWindow::ShowReviewMenu() {
  const bool active = _review.Active();
  for (QAction* action : _reviewMenu->actions())
    action->setEnabled(action->objectName() == "start" ? !active : active);
}

void ParticipantWindow::Tell(const QString& iText) {
  // In plain words; the frame's own at hand.
  const QString plain = QString::fromStdString(PlainNote(iText.toStdString()));
  statusBar()->showMessage(plain);
  statusBar()->setToolTip(plain == iText ? QString() : iText);
}

void ParticipantWindow::ShowError(const QString& iText, const QString& iTitle) {
  _error->Show(iTitle, iText);
  statusBar()->showMessage(iText);
  statusBar()->setToolTip(QString());
}

void ParticipantWindow::setVisible(bool iVisible) {
  // Windows shown with their area activate one of their own choice: no
  // gesture; the frame's current one is shown instead.
  _following = true;
  QMainWindow::setVisible(iVisible);
  _following = false;
  if (iVisible) Refresh();
}

void ParticipantWindow::closeEvent(QCloseEvent* ioEvent) {
  _review.Leave(_participant);
  ioEvent->accept();
}

}  // namespace studio
