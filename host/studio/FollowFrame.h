// The frame around an observer's windows: in the leader's colour, with
// "Following LEADER", while the observer follows the leader in everything;
// once it looks on its own, a banner says at what, with the one action that
// follows the leader again; while it lacks a document the leader shows, the
// banner says which, with the action that opens a copy. Nothing is shown where nobody is followed
// (the leader, a participant out of the co-review).
#pragma once

#include <QColor>
#include <QWidget>

#include <string>

#include "Following.h"

class QAction;
class QLabel;
class QToolButton;

namespace studio {

class Avatar;

class FollowFrame final : public QWidget {
  Q_OBJECT

 public:
  // iContent is framed; the banner's buttons do iFollowAgain, or iOpenCopy
  // while a document the leader shows is lacking here.
  FollowFrame(QWidget* iContent, QAction& iFollowAgain, QAction& iOpenCopy,
              QWidget* iParent = nullptr);

  void Show(const Following& iFollowing, const std::string& iLeader);
  // Whether the frame and its banner are drawn, and in what colour.
  bool Framed() const { return _following.applies; }
  QColor Colour() const { return _colour; }
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* iEvent) override;

 private:
  Following _following;
  QColor _colour;
  QWidget* _banner;
  Avatar* _leader;
  QLabel* _text;
  QToolButton* _again;
  QToolButton* _copy;
  QLabel* _keys = nullptr;
};

}  // namespace studio
