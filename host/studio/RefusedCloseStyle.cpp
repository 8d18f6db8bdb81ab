#include "RefusedCloseStyle.h"

#include <QPainter>
#include <QStyleOptionTitleBar>
#include <QWidget>

namespace studio {

void RefusedCloseStyle::drawComplexControl(ComplexControl iControl,
                                           const QStyleOptionComplex* iOption, QPainter* ioPainter,
                                           const QWidget* iWidget) const {
  const auto* titleBar = qstyleoption_cast<const QStyleOptionTitleBar*>(iOption);
  if (iControl != CC_TitleBar || !titleBar || !iWidget || !iWidget->property(kRefused).toBool() ||
      !(titleBar->subControls & SC_TitleBarCloseButton)) {
    QProxyStyle::drawComplexControl(iControl, iOption, ioPainter, iWidget);
    return;
  }
  QStyleOptionTitleBar rest(*titleBar);
  rest.subControls &= ~SC_TitleBarCloseButton;
  rest.activeSubControls &= ~SC_TitleBarCloseButton;
  QProxyStyle::drawComplexControl(iControl, &rest, ioPainter, iWidget);
  const QRect button = subControlRect(CC_TitleBar, titleBar, SC_TitleBarCloseButton, iWidget);
  const QIcon close = standardIcon(SP_TitleBarCloseButton, titleBar, iWidget);
  close.paint(ioPainter, button, Qt::AlignCenter, QIcon::Disabled);
}

}  // namespace studio
