// The 3D view of a document read from a file: its parts drawn shaded, the
// members of the selection set highlighted, the UI-active entity in a
// highlight of its own. A click on a part is told, never acted on here: the
// window says it as a selection gesture, and the view shows what the frame
// then holds.
#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "ModelViewFactory.h"
#include "vel/frame/Camera.h"

namespace studio {

class ModelView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // Entities by path: an assembly stands for every part under it. Paths of
  // other documents are left alone.
  virtual void ShowSelected(const std::vector<std::string>& iPaths, bool iSelected) = 0;
  virtual void ShowNoneSelected() = 0;
  // "" for none.
  virtual void ShowUIActive(const std::string& iPath) = 0;

  // What the scene shows, as entity paths of parts.
  virtual std::vector<std::string> HighlightedParts() const = 0;
  virtual std::vector<std::string> UIActiveParts() const = 0;
  // Where the centre of the entity's shape is drawn in the widget, or
  // nothing when it has no shape.
  virtual std::optional<QPoint> ProjectedCentre(const std::string& iPath) const = 0;
  // The picture as it is drawn now.
  virtual QImage Picture() = 0;
  // How many pictures of the model it has drawn so far.
  virtual unsigned long Frames() const = 0;
  // Made: the view is made a piece at a time after it is shown, saying how
  // far it is; until then it is neither drawn nor picked in.
  virtual bool Ready() const = 0;
  // How far it is made, as it says it: "Drawing rack: 4,000 of 10,000
  // parts"; "" once it is.
  virtual QString Making() const = 0;

  // Where the view looks from; another camera is shown as given (the window
  // is no longer fitted to the model).
  virtual vel::Camera CurrentCamera() const = 0;
  virtual void ShowCamera(const vel::Camera& iCamera) = 0;
  // The person's own camera: the whole model in the window, or that and the
  // view's first direction; told as CameraMoved.
  virtual void FitAll() = 0;
  virtual void ResetView() = 0;

 signals:
  // A click on a part (its path), or on no part ("").
  void Picked(const std::string& iPath, Qt::KeyboardModifiers iModifiers);
  // A double click on a part: the person would edit it.
  void Activated(const std::string& iPath);
  // The person turned, moved or zoomed the view.
  void CameraMoved();
  // OpenCASCADE failed to do what was asked ("cannot show this camera
  // (OpenCASCADE: ...)"); the view goes on.
  void Failed(const QString& iWhy);
};

}  // namespace studio
