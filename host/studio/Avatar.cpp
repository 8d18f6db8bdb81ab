#include "Avatar.h"

#include <QPainter>

#include <algorithm>

#include "Likeness.h"

namespace studio {

Avatar::Avatar(const std::string& iParticipant, int iDiameter, QWidget* iParent)
    : QWidget(iParent), _diameter(iDiameter) {
  setFixedSize(iDiameter, iDiameter);
  SetParticipant(iParticipant);
}

void Avatar::SetParticipant(const std::string& iParticipant) {
  _colour = ColourOf(iParticipant);
  _initials = InitialsOf(iParticipant);
  setToolTip(QString::fromStdString(iParticipant));
  update();
}

void Avatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A white ring keeps it apart from a background of its own colour.
  painter.setPen(QPen(Qt::white, 1.5));
  painter.setBrush(_colour);
  painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
  QFont font = painter.font();
  font.setBold(true);
  // Three letters still fit in the disc.
  font.setPixelSize(std::max(7, _diameter * (_initials.size() > 2 ? 3 : 4) / 10));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, _initials);
}

}  // namespace studio
