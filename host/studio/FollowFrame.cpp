#include "FollowFrame.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "Avatar.h"
#include "Likeness.h"

namespace studio {
namespace {

constexpr int kBorder = 4;
// Looking on its own: no one's colour.
const QColor kOwn(0x9c, 0xa3, 0xaf);
const QColor kOwnBanner(0xff, 0xf3, 0xcd);

// "You cannot follow leader into gearbox: you have no copy of its file
// gearbox.step."
std::string LackingWords(const std::vector<Lacked>& iLacking, const std::string& iLeader) {
  std::string documents;
  std::string files;
  for (const Lacked& lacked : iLacking) {
    documents += (documents.empty() ? "" : ", ") + lacked.document;
    if (!lacked.file.empty()) files += (files.empty() ? "" : ", ") + lacked.file;
  }
  const bool one = iLacking.size() == 1;
  return "You cannot follow " + iLeader + " into " + documents + ": you have no copy of " +
         (one ? "its file" : "their files") + (files.empty() ? "" : " " + files) + ".";
}

}  // namespace

FollowFrame::FollowFrame(QWidget* iContent, QAction& iFollowAgain, QAction& iOpenCopy,
                         QWidget* iParent)
    : QWidget(iParent),
      _banner(new QWidget(this)),
      _leader(new Avatar("leader", 20, _banner)),
      _text(new QLabel(_banner)),
      _again(new QToolButton(_banner)),
      _copy(new QToolButton(_banner)) {
  setObjectName("followFrame");
  _banner->setObjectName("followBanner");
  _banner->setAutoFillBackground(true);
  _text->setObjectName("followText");
  _text->setTextFormat(Qt::PlainText);
  _text->setWordWrap(true);
  _again->setObjectName("followAgain");
  _again->setDefaultAction(&iFollowAgain);
  _again->setToolButtonStyle(Qt::ToolButtonTextOnly);
  _copy->setObjectName("openCopy");
  _copy->setDefaultAction(&iOpenCopy);
  _copy->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* row = new QHBoxLayout(_banner);
  row->setContentsMargins(8, 3, 8, 3);
  row->addWidget(_leader);
  row->addWidget(_text, 1);
  row->addWidget(_copy);
  row->addWidget(_again);
  _keys = new QLabel("or press Esc", _banner);
  _keys->setObjectName("followKeys");
  row->addWidget(_keys);
  auto* column = new QVBoxLayout(this);
  column->setSpacing(0);
  column->addWidget(_banner);
  column->addWidget(iContent, 1);
  Show({}, "leader");
}

void FollowFrame::Show(const Following& iFollowing, const std::string& iLeader) {
  _following = iFollowing;
  const bool follows = iFollowing.Follows();
  _colour = follows ? ColourOf(iLeader) : kOwn;
  layout()->setContentsMargins(iFollowing.applies ? QMargins(kBorder, 0, kBorder, kBorder)
                                                  : QMargins());
  _banner->setVisible(iFollowing.applies);
  _leader->SetParticipant(iLeader);
  const QString leader = QString::fromStdString(iLeader);
  QPalette colours = _banner->palette();
  colours.setColor(QPalette::Window, follows ? _colour : kOwnBanner);
  colours.setColor(QPalette::WindowText, follows ? QColor(Qt::white) : QColor(0x33, 0x2b, 0x00));
  _banner->setPalette(colours);
  _text->setPalette(colours);
  QFont font = _text->font();
  font.setBold(follows);
  _text->setFont(font);
  const bool lacking = !iFollowing.lacking.empty();
  if (follows)
    _text->setText("Following " + leader);
  else if (lacking)
    _text->setText(QString::fromStdString(LackingWords(iFollowing.lacking, iLeader)));
  else
    _text->setText("You stopped following " + leader + ": you look at your own " +
                   QString::fromStdString(OwnWords(iFollowing.own)) + ".");
  _copy->setVisible(iFollowing.applies && lacking);
  _again->setVisible(iFollowing.applies && !follows && !lacking);
  _keys->setVisible(_again->isVisibleTo(_banner));
  _keys->setPalette(colours);
  update();
}

QString FollowFrame::Text() const {
  return _banner->isVisible() ? _text->text() : QString();
}

void FollowFrame::paintEvent(QPaintEvent*) {
  if (!_following.applies) return;
  QPainter painter(this);
  QPen pen(_colour, kBorder);
  // Looking on its own: the frame is broken.
  if (!_following.Follows()) pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawRect(rect().adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2));
}

}  // namespace studio
