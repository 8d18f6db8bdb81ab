#include "TiledArea.h"

#include <QMdiSubWindow>

#include <cmath>

namespace studio {

void TiledArea::Tile() {
  const QList<QMdiSubWindow*> windows = subWindowList(QMdiArea::CreationOrder);
  const auto count = static_cast<int>(windows.size());
  if (count == 0) return;
  const int columns = static_cast<int>(std::ceil(std::sqrt(count)));
  const int rows = (count + columns - 1) / columns;
  const QSize area = viewport()->size();
  for (int i = 0; i < count; ++i)
    windows[i]->setGeometry((i % columns) * area.width() / columns,
                            (i / columns) * area.height() / rows, area.width() / columns,
                            area.height() / rows);
}

void TiledArea::resizeEvent(QResizeEvent* ioEvent) {
  QMdiArea::resizeEvent(ioEvent);
  Tile();
}

}  // namespace studio
