// A multi-document area whose windows share it in a grid, in the frame's
// window order, whatever its size.
#pragma once

#include <QMdiArea>

namespace studio {

class TiledArea final : public QMdiArea {
  Q_OBJECT

 public:
  using QMdiArea::QMdiArea;

  void Tile();

 protected:
  void resizeEvent(QResizeEvent* ioEvent) override;
};

}  // namespace studio
