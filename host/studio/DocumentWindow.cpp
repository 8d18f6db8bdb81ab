#include "DocumentWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>
#include <vector>

#include "Gestures.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"

namespace studio {
namespace {

// Trees larger than this open with their first level only.
constexpr std::size_t kExpandedAtMost = 2000;

QString Title(const std::string& iName, bool iPrivate, int iId) {
  std::string marks;
  if (iPrivate) marks = "private";
  if (iId >= 0) marks += (marks.empty() ? "id " : ", id ") + std::to_string(iId);
  if (marks.empty()) marks = "no id";
  return QString::fromStdString(iName + "  [" + marks + "]");
}

}  // namespace

DocumentWindow::DocumentWindow(std::string iParticipant, VELFrmWindow& iWindow, QWidget* iParent)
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
  // The view of the document comes beside the tree.
  _splitter->addWidget(_tree);
  setWidget(_splitter);
  _follower.Resync();
  connect(_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &DocumentWindow::TreeSelectionChanged);
  connect(_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& iIndex) {
    if (const vel::Entity* entity = _model.EntityAt(iIndex); iIndex.isValid())
      emit Gesture(gestures::Act(_participant, coreview::Verb::Edit, {entity->Identifier()}));
  });
  ShowFrame(-1);
}

DocumentWindow::~DocumentWindow() {
  // The tree goes while the model it shows and this window are whole.
  disconnect(_tree->selectionModel(), nullptr, this, nullptr);
  delete _splitter;
}

const vel::Entity* DocumentWindow::CurrentEntity() const {
  const QModelIndex index = _tree->currentIndex();
  return index.isValid() ? _model.EntityAt(index) : nullptr;
}

void DocumentWindow::ShowFrame(int iWindowId) {
  setWindowTitle(Title(_name, _private, iWindowId));
  if (_window) _model.SetUIActive(_window->GetEditor().GetUIActivePath().Leaf());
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

}  // namespace studio
