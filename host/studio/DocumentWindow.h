// One of a participant's frame windows in its multi-document area: the
// document's tree, and beside it the 3D view of a document read from a file,
// titled with the window's name, its collaboration id and whether it is
// private. What the user does to it is said as a command; the frame decides.
#pragma once

#include <QMdiSubWindow>

#include <memory>
#include <string>

#include "EntityTreeModel.h"
#include "Script.h"
#include "SelectionFollower.h"
#include "vel/frame/Camera.h"

class QSplitter;
class QTimer;
class QTreeView;
class VELFrmWindow;

namespace vel {
class ViewFollow;
}
namespace vel::step {
class Model;
}

namespace studio {

class ModelView;

class DocumentWindow final : public QMdiSubWindow {
  Q_OBJECT

 public:
  // iModel: the shapes of a document read from a file, else null.
  DocumentWindow(std::string iParticipant, VELFrmWindow& iWindow,
                 const std::shared_ptr<const vel::step::Model>& iModel, QWidget* iParent = nullptr);
  ~DocumentWindow() override;

  // Null once the frame has deleted the window.
  VELFrmWindow* FrameWindow() const { return _window; }
  void Detach() { _window = nullptr; }
  const std::string& Name() const { return _name; }

  QTreeView& Tree() const { return *_tree; }
  QSplitter& Splitter() const { return *_splitter; }
  EntityTreeModel& Model() { return _model; }
  SelectionFollower& Follower() { return _follower; }
  // The 3D view, or null; then why there is none for a document read from a
  // file ("" for the others).
  ModelView* View() const { return _view; }
  const std::string& NoViewBecause() const { return _noView; }
  // The entity the tree's cursor is on, or null.
  const vel::Entity* CurrentEntity() const;

  // Shows what the frame holds: the id in the title, the UI-active entity.
  void ShowFrame(int iWindowId);
  // The name of the file its document was read from, in its title.
  void ShowFile(const std::string& iFile);
  // Whether its close button looks refused: the frame would refuse to close it.
  void ShowCloseRefused(bool iRefused);
  bool CloseRefused() const;
  // The 3D view shows the participant's camera of this window: the one on
  // record while it follows (the leader's own, on the leader), its own when
  // it looks for itself.
  void ShowCamera(const vel::ViewFollow& iViews);
  // The camera the person moved the 3D view to, to be told as the
  // participant's own: the view keeps it until the frame holds it, whatever
  // the frame held before. Forget says the telling failed.
  vel::Camera TellCamera();
  void ForgetToldCamera() { _cameraTold.clear(); }

 signals:
  void Gesture(const coreview::Command& iCommand);
  // The person moved the 3D view's camera: told at once, then at most once
  // an interval, the last move always.
  void ViewMoved();
  // The 3D view could not do what was asked: "WINDOW: the 3D view cannot ...".
  void ViewFailed(const QString& iWhy);

 protected:
  void closeEvent(QCloseEvent* ioEvent) override;

 private:
  void TreeSelectionChanged(const QItemSelection& iSelected, const QItemSelection& iDeselected);
  void Picked(const std::string& iPath, Qt::KeyboardModifiers iModifiers);

  std::string _participant;
  std::string _name;
  std::string _file;
  bool _private;
  VELFrmWindow* _window;
  QSplitter* _splitter;
  QTreeView* _tree;
  EntityTreeModel _model;
  SelectionFollower _follower;
  ModelView* _view = nullptr;
  std::string _noView;
  // The interval between two tellings of the camera, and whether it moved
  // since the last.
  QTimer* _viewMoves = nullptr;
  bool _movedMeanwhile = false;
  unsigned long _camerasShown = 0;
  // As text: the camera last shown or told, and one told that the frame
  // does not hold yet ("" for none).
  std::string _cameraShown;
  std::string _cameraTold;
};

}  // namespace studio
