#include "DocumentWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "Gestures.h"
#include "ModelView.h"
#include "RefusedCloseStyle.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/frame/ViewFollow.h"

namespace studio {
namespace {

// Trees larger than this open with their first level only.
constexpr std::size_t kExpandedAtMost = 2000;

QString Title(const std::string& iName, const std::string& iFile, bool iPrivate, int iId) {
  std::string marks;
  if (iPrivate) marks = "private";
  if (iId >= 0) marks += (marks.empty() ? "id " : ", id ") + std::to_string(iId);
  if (marks.empty()) marks = "no id";
  const std::string file = iFile.empty() ? "" : "  (" + iFile + ")";
  return QString::fromStdString(iName + file + "  [" + marks + "]");
}

}  // namespace

DocumentWindow::DocumentWindow(std::string iParticipant, VELFrmWindow& iWindow,
                               const std::shared_ptr<const vel::step::Model>& iModel,
                               QWidget* iParent)
    : QMdiSubWindow(iParent),
      _participant(std::move(iParticipant)),
      _name(iWindow.GetName()),
      _private(!iWindow.IsCollaborated()),
      _window(&iWindow),
      _splitter(new QSplitter(Qt::Horizontal, this)),
      _tree(new QTreeView(_splitter)),
      _model(iWindow.GetDocument()),
      _follower(*iWindow.GetEditor().GetCSO(), _model, *_tree) {
  setObjectName(QString::fromStdString("window:" + _name));
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (iModel) _model.ShowProducts(ProductsOfNumberedInstances(*iModel));
  _tree->setObjectName("tree");
  _tree->setModel(&_model);
  _tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  _tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _tree->setUniformRowHeights(true);
  _tree->header()->setStretchLastSection(true);
  if (iWindow.GetDocument().EntityCount() <= kExpandedAtMost)
    _tree->expandAll();
  else
    _tree->expandToDepth(0);
  // Ctrl+W is the main window's, wherever the focus is: the window's own menu
  // keeps its other keys.
  if (QMenu* menu = systemMenu())
    for (QAction* action : menu->actions()) {
      QList<QKeySequence> keys = action->shortcuts();
      if (keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_W)) > 0) action->setShortcuts(keys);
    }
  _splitter->addWidget(_tree);
  if (iModel) {
    _view = MakeModelView(iModel, _splitter, _noView);
    if (_view) {
      _splitter->addWidget(_view);
      // The view takes what the window gains.
      _splitter->setStretchFactor(0, 0);
      _splitter->setStretchFactor(1, 1);
      _follower.AlsoIn(*_view);
      connect(_view, &ModelView::Picked, this, &DocumentWindow::Picked);
      connect(_view, &ModelView::Activated, this, [this](const std::string& iPath) {
        emit Gesture(gestures::Act(_participant, coreview::Verb::Edit, {iPath}));
      });
      connect(_view, &ModelView::Failed, this, [this](const QString& iWhy) {
        emit ViewFailed(QString::fromStdString(_name + ": the 3D view ") + iWhy);
      });
      // A drag moves the camera at every mouse move: said at once, then at
      // most 30 times a second, the last move always.
      _viewMoves = new QTimer(this);
      _viewMoves->setSingleShot(true);
      _viewMoves->setInterval(std::chrono::milliseconds(33));
      connect(_viewMoves, &QTimer::timeout, this, [this] {
        if (!std::exchange(_movedMeanwhile, false)) return;
        _viewMoves->start();
        emit ViewMoved();
      });
      connect(_view, &ModelView::CameraMoved, this, [this] {
        if (_viewMoves->isActive()) {
          _movedMeanwhile = true;
          return;
        }
        _viewMoves->start();
        emit ViewMoved();
      });
    }
  }
  setWidget(_splitter);
  _follower.Resync();
  connect(_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &DocumentWindow::TreeSelectionChanged);
  connect(_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& iIndex) {
    if (const vel::Entity* entity = _model.EntityAt(iIndex); entity && iIndex.isValid())
      emit Gesture(gestures::Act(_participant, coreview::Verb::Edit, {entity->Identifier()}));
  });
  ShowFrame(-1);
}

DocumentWindow::~DocumentWindow() {
  // The tree goes while the model it shows and this window are whole.
  disconnect(_tree->selectionModel(), nullptr, this, nullptr);
  delete _splitter;
}

void DocumentWindow::ShowFile(const std::string& iFile) {
  _file = iFile;
}

void DocumentWindow::ShowCloseRefused(bool iRefused) {
  if (CloseRefused() == iRefused) return;
  setProperty(RefusedCloseStyle::kRefused, iRefused);
  update();
}

bool DocumentWindow::CloseRefused() const {
  return property(RefusedCloseStyle::kRefused).toBool();
}

const vel::Entity* DocumentWindow::CurrentEntity() const {
  const QModelIndex index = _tree->currentIndex();
  return index.isValid() ? _model.EntityAt(index) : nullptr;
}

void DocumentWindow::ShowFrame(int iWindowId) {
  setWindowTitle(Title(_name, _file, _private, iWindowId));
  if (!_window) return;
  const vel::Entity* active = _window->GetEditor().GetUIActivePath().Leaf();
  _model.SetUIActive(active);
  if (_view) _view->ShowUIActive(active ? active->Identifier() : "");
}

void DocumentWindow::ShowCamera(const vel::ViewFollow& iViews) {
  if (!_view || iViews.Changes() == _camerasShown) return;
  _camerasShown = iViews.Changes();
  if (!_cameraTold.empty()) {
    const vel::Camera* own = iViews.Own(_name);
    if (!own || vel::EncodeCamera(*own) != _cameraTold) return;
    _cameraShown = std::exchange(_cameraTold, {});
  }
  const vel::Camera* camera = iViews.Shown(_name);
  if (!camera) return;
  std::string shown = vel::EncodeCamera(*camera);
  if (shown == _cameraShown) return;
  _cameraShown = std::move(shown);
  _view->ShowCamera(*camera);
}

vel::Camera DocumentWindow::TellCamera() {
  const vel::Camera camera = _view->CurrentCamera();
  _cameraTold = vel::EncodeCamera(camera);
  _cameraShown = _cameraTold;
  return camera;
}

void DocumentWindow::closeEvent(QCloseEvent* ioEvent) {
  // The frame closes windows: the close button asks it, as Ctrl+W does; the
  // window goes when the frame has closed it.
  ioEvent->ignore();
  emit Gesture(gestures::Act(_participant, coreview::Verb::Close, {_name}));
}

void DocumentWindow::TreeSelectionChanged(const QItemSelection& iSelected,
                                          const QItemSelection& iDeselected) {
  if (_follower.Applying()) return;
  const auto identifiers = [this](QModelIndexList iIndexes) {
    std::sort(iIndexes.begin(), iIndexes.end(),
              [this](const QModelIndex& iA, const QModelIndex& iB) {
                return _model.OrderOf(_model.EntityAt(iA)) < _model.OrderOf(_model.EntityAt(iB));
              });
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(iIndexes.size()));
    for (const QModelIndex& index : iIndexes) paths.push_back(_model.EntityAt(index)->Identifier());
    return paths;
  };
  const std::vector<std::string> added = identifiers(iSelected.indexes());
  const std::vector<std::string> removed = identifiers(iDeselected.indexes());
  QItemSelectionModel& selection = *_tree->selectionModel();
  emit Gesture(gestures::SelectionChange(_participant, added, removed, !selection.hasSelection(),
                                         [&] { return identifiers(selection.selectedIndexes()); }));
}

void DocumentWindow::Picked(const std::string& iPath, Qt::KeyboardModifiers iModifiers) {
  // A click picks as a click in the tree selects; Ctrl adds or takes away.
  const bool toggles = iModifiers & Qt::ControlModifier;
  if (iPath.empty()) {
    if (!toggles) emit Gesture(gestures::Act(_participant, coreview::Verb::SelectClear, {}));
    return;
  }
  if (!toggles) {
    emit Gesture(gestures::Act(_participant, coreview::Verb::Select, {iPath}));
    return;
  }
  const vel::Entity* entity = _window ? _window->GetDocument().Resolve(iPath) : nullptr;
  const QModelIndex index = _model.IndexOf(entity);
  const bool selected = index.isValid() && _tree->selectionModel()->isSelected(index);
  emit Gesture(gestures::Act(
      _participant, selected ? coreview::Verb::SelectRemove : coreview::Verb::SelectAdd, {iPath}));
}

}  // namespace studio
