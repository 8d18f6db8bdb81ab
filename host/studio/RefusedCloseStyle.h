// The style of a document window's title bar, whose close button looks
// refused (greyed) while the frame refuses to close the window: a click on
// it still asks the frame, which says why not.
#pragma once

#include <QProxyStyle>

namespace studio {

class RefusedCloseStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  // The widget whose close is refused has this property set true.
  static constexpr const char* kRefused = "closeRefused";

  using QProxyStyle::QProxyStyle;

  void drawComplexControl(ComplexControl iControl, const QStyleOptionComplex* iOption,
                          QPainter* ioPainter, const QWidget* iWidget) const override;
};

}  // namespace studio
