// The studio: one main window for each participant the review shows, side
// by side on the screen (a window alone where the window manager puts it), each following its frame
// after every run of the UI loop; windows come with joiners and go with those who leave.
#pragma once

#include <QObject>
#include <QRect>

#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "ShownReview.h"

namespace studio {

class ParticipantWindow;

class Studio final : public QObject {
  Q_OBJECT

 public:
  explicit Studio(ShownReview& iReview);
  ~Studio() override;

  // Shows every window, several side by side on the primary screen.
  void Show();
  std::vector<ParticipantWindow*> Windows() const;
  ParticipantWindow* WindowOf(std::string_view iParticipant) const;
  // Whether every 3D view is made: a picture of the windows shows them drawn.
  bool ViewsReady() const;
  // Bad input, in every window.
  void ShowError(const QString& iText, const QString& iTitle = "Script error");

 private:
  ParticipantWindow& Add(vel::Participant& iParticipant);
  // Several windows tiled on the screen; a window alone sized, the window
  // manager placing it.
  void Arrange();
  // The window's frame in the tile, again once the window manager has framed it.
  void Place(QWidget& ioWindow, const QRect& iTile);
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

  ShownReview& _review;
  std::vector<std::unique_ptr<ParticipantWindow>> _windows;
  bool _shown = false;
  // The tiles of windows that the window manager has not framed yet.
  std::map<QWidget*, QRect> _tiles;
};

}  // namespace studio
