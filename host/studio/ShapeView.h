// The 3D view drawn by OpenCASCADE: one interactive shape per part, shaded,
// in a viewer of its own, drawn off the screen at the widget's size into a
// picture that the widget paints (so that it shows on any Qt platform, and in
// the window's pictures). Left drag turns the model, right or middle drag
// moves it, the wheel zooms; a click picks.
#pragma once

#include <AIS_InteractiveContext.hxx>
#include <AIS_Shape.hxx>
#include <Aspect_NeutralWindow.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <Prs3d_Drawer.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <Xw_Window.hxx>

#include <QImage>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ModelView.h"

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
  QSize sizeHint() const override { return {320, 240}; }
  vel::Camera CurrentCamera() const override;
  void ShowCamera(const vel::Camera& iCamera) override;

 protected:
  void paintEvent(QPaintEvent* iEvent) override;
  void resizeEvent(QResizeEvent* iEvent) override;
  void mousePressEvent(QMouseEvent* iEvent) override;
  void mouseMoveEvent(QMouseEvent* iEvent) override;
  void mouseReleaseEvent(QMouseEvent* iEvent) override;
  void wheelEvent(QWheelEvent* iEvent) override;

 private:
  enum class Drag { None, Turn, Move };

  void Display();
  // The entities with a shape drawn at or under the path's entity.
  std::vector<std::size_t> PartsUnder(const std::string& iPath) const;
  void ColourOf(std::size_t iEntity);
  // The view's size in the picture's pixels.
  QSize Pixels() const;
  QPoint ToPixels(QPointF iPosition) const;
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
  Handle(V3d_Viewer) _viewer;
  Handle(AIS_InteractiveContext) _context;
  Handle(V3d_View) _view;
  // The window that OpenGL draws through, never shown, and the size it is
  // drawn at.
  Handle(Xw_Window) _surface;
  Handle(Aspect_NeutralWindow) _window;
  // How the UI-active part is highlighted when selected: as it is drawn.
  Handle(Prs3d_Drawer) _activeStyle;
  // Per model entity: its shape as drawn, null for assemblies and missing parts.
  std::vector<Handle(AIS_Shape)> _shapes;
  std::unordered_map<const AIS_InteractiveObject*, std::size_t> _entityOf;
  // Per model entity: how many selected entities cover it.
  std::vector<int> _selectedBy;
  std::vector<std::size_t> _active;
  std::string _activePath;
  QImage _picture;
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
