// The 3D view drawn by OpenCASCADE, in a viewer of its own, drawn off the
// screen at the widget's size into a picture that the widget paints (so that
// it shows on any Qt platform, and in the window's pictures). The parts are
// drawn shaded as one shape per colour, so that a picture costs a few draws
// whatever the number of parts; each part is an interactive shape of its
// own for picking, and a highlighted part (selected, UI-active) is drawn
// again over the scene in its highlight's colour: a change of the highlight
// costs what it changes. Left drag turns the model, right or middle drag
// moves it, the wheel zooms; a click picks.
#pragma once

#include <AIS_InteractiveContext.hxx>
#include <AIS_Shape.hxx>
#include <Aspect_NeutralWindow.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <TopoDS_Compound.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <Xw_Window.hxx>

#include <QImage>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "ModelView.h"
#include "Progress.h"

namespace studio {

class ShapeView final : public ModelView {
  Q_OBJECT

 public:
  ShapeView(std::shared_ptr<const vel::step::Model> iModel,
            const Handle(OpenGl_GraphicDriver) & iDriver, QWidget* iParent);
  ~ShapeView() override;

  void ShowSelected(const std::vector<std::string>& iPaths, bool iSelected) override;
  void ShowNoneSelected() override;
  void ShowUIActive(const std::string& iPath) override;
  std::vector<std::string> HighlightedParts() const override;
  std::vector<std::string> UIActiveParts() const override;
  std::optional<QPoint> ProjectedCentre(const std::string& iPath) const override;
  QImage Picture() override;
  unsigned long Frames() const override { return _frames; }
  bool Ready() const override { return _making == Stage::Done; }
  QString Making() const override { return Ready() ? QString() : MakingText(); }
  QSize sizeHint() const override { return {320, 240}; }
  vel::Camera CurrentCamera() const override;
  void ShowCamera(const vel::Camera& iCamera) override;
  void FitAll() override;
  void ResetView() override;

 protected:
  void paintEvent(QPaintEvent* iEvent) override;
  void resizeEvent(QResizeEvent* iEvent) override;
  void mousePressEvent(QMouseEvent* iEvent) override;
  void mouseMoveEvent(QMouseEvent* iEvent) override;
  void mouseReleaseEvent(QMouseEvent* iEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* iEvent) override;
  void wheelEvent(QWheelEvent* iEvent) override;

 private:
  enum class Drag { None, Turn, Move };

  // How far the view is made: the parts meshed and put in a shape of their
  // colour, those shapes shown, the parts made pickable.
  enum class Stage { Parts, Scene, Picking, Done };
  // Parts of one colour, drawn as one.
  struct Chunk {
    Quantity_Color colour;
    TopoDS_Compound shape;
    std::size_t parts = 0;
  };

  bool IsPart(std::size_t iEntity) const;
  // Makes the view for a while, then again in the next turn until it is made.
  void MakeSome();
  double MadeShare() const;
  void AddToScene(std::size_t iEntity);
  void ShowChunk(std::size_t iChunk);
  void MakePickable(std::size_t iEntity);
  // The picture while it is made: how far.
  void DrawMaking();
  QString MakingText() const;
  // The entities with a shape drawn at or under the path's entity.
  std::vector<std::size_t> PartsUnder(const std::string& iPath) const;
  // The part drawn over the scene as selected or UI-active, or not.
  void ShowHighlight(std::size_t iPart);
  // The view's size in the picture's pixels.
  QSize Pixels() const;
  QPoint ToPixels(QPointF iPosition) const;
  // The part's path at the widget's point ("" for none), or nothing when
  // OpenCASCADE could not pick.
  std::optional<std::string> PickAt(QPointF iPosition);
  // Fits the model to the window, unless the camera was moved.
  void Fit();
  // The person moved the camera.
  void Moved();
  void Redraw();
  // The picture made again when stale; a failure drawn as what it is.
  void Render();
  // Draws the model into the picture; throws what OpenCASCADE throws.
  void Draw();
  // Runs OpenCASCADE's calls: false, and told (Failed), when they fail.
  template <class Call>
  bool Guarded(const char* iWhat, Call&& iCall);

  std::shared_ptr<const vel::step::Model> _model;
  Stage _making = Stage::Parts;
  std::size_t _madeUpTo = 0;  // entities, or chunks shown
  std::vector<Chunk> _chunks;
  // The chunk being filled, by colour.
  std::map<std::array<int, 3>, std::size_t> _filling;
  std::unique_ptr<coreview::ProgressLine> _progress;
  Handle(V3d_Viewer) _viewer;
  Handle(AIS_InteractiveContext) _context;
  Handle(V3d_View) _view;
  // The window that OpenGL draws through, never shown, and the size it is
  // drawn at.
  Handle(Xw_Window) _surface;
  Handle(Aspect_NeutralWindow) _window;
  // The parts as drawn: one shape of all the parts of each colour.
  std::vector<Handle(AIS_Shape)> _scene;
  // Per model entity: the part as picked, loaded but not drawn; null for
  // assemblies and missing parts.
  std::vector<Handle(AIS_Shape)> _shapes;
  std::unordered_map<const AIS_InteractiveObject*, std::size_t> _entityOf;
  // Per model entity: the part drawn over the scene while it is highlighted,
  // made the first time it is.
  std::vector<Handle(AIS_Shape)> _highlights;
  // Per model entity: how many selected entities cover it.
  std::vector<int> _selectedBy;
  // The parts that some selected entity covers.
  std::set<std::size_t> _selected;
  std::vector<std::size_t> _active;
  std::string _activePath;
  QImage _picture;
  unsigned long _frames = 0;
  bool _stale = true;
  // The last failure told.
  std::string _failure;
  // Fit to the window until the camera is moved.
  bool _fitting = true;
  Drag _drag = Drag::None;
  QPoint _pressed;
  QPoint _last;
  bool _dragged = false;
};

}  // namespace studio
