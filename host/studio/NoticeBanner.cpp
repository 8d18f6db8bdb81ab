#include "NoticeBanner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace studio {

NoticeBanner::NoticeBanner(Kind iKind, QWidget* iParent)
    : QFrame(iParent), _title(new QLabel(this)), _message(new QLabel(this)) {
  const bool error = iKind == Kind::Error;
  setObjectName(error ? "error" : "notice");
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, error ? QColor(0xf8, 0xd7, 0xda) : QColor(0xff, 0xf3, 0xcd));
  colours.setColor(QPalette::WindowText, QColor(0x33, 0x2b, 0x00));
  setPalette(colours);

  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon->setPixmap(
      style()
          ->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation)
          .pixmap(size, size));
  // Texts of the frame are shown as they are, never as markup.
  for (QLabel* label : {_title, _message}) label->setTextFormat(Qt::PlainText);
  _title->setObjectName("title");
  QFont bold = _title->font();
  bold.setBold(true);
  _title->setFont(bold);
  _message->setObjectName("message");
  _message->setWordWrap(true);
  auto* dismiss = new QToolButton(this);
  dismiss->setObjectName("dismiss");
  dismiss->setText("Dismiss");
  dismiss->setAutoRaise(true);
  connect(dismiss, &QToolButton::clicked, this, &NoticeBanner::Dismiss);

  auto* text = new QVBoxLayout();
  text->setSpacing(2);
  text->addWidget(_title);
  text->addWidget(_message);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 4, 4);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(text, 1);
  row->addWidget(dismiss, 0, Qt::AlignTop);
  hide();
}

void NoticeBanner::Show(const QString& iTitle, const QString& iMessage, const QString& iDetail) {
  _title->setText(iTitle);
  _message->setText(iMessage);
  setToolTip(iDetail);
  _title->setVisible(!iTitle.isEmpty());
  show();
}

void NoticeBanner::Dismiss() {
  hide();
}

QString NoticeBanner::Title() const {
  return _title->text();
}

QString NoticeBanner::Message() const {
  return _message->text();
}

}  // namespace studio
