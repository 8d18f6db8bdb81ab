#include "Studio.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "DocumentWindow.h"
#include "ModelView.h"
#include "ParticipantWindow.h"
#include "vel/frame/Participant.h"

namespace studio {
namespace {

constexpr int kMinimumWidth = 560;
constexpr int kMinimumHeight = 420;
// A window alone takes this share of the screen, where the window manager
// puts it.
constexpr double kAloneShare = 0.7;

// The window manager's frame around the window: none until it has framed it.
QMargins FrameOf(const QWidget& iWindow) {
  const QRect inner = iWindow.geometry();
  const QRect outer = iWindow.frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

}  // namespace

Studio::Studio(ShownReview& iReview) : _review(iReview) {
  for (vel::Participant* participant : iReview.Participants()) Add(*participant);
  connect(&_review, &ShownReview::Changed, this, [this] {
    for (const auto& window : _windows) window->Refresh();
  });
  connect(&_review, &ShownReview::Joined, this, [this](vel::Participant* iParticipant) {
    ParticipantWindow& window = Add(*iParticipant);
    if (!_shown) return;
    Arrange();
    window.show();
  });
  connect(&_review, &ShownReview::Leaving, this, [this](vel::Participant* iParticipant) {
    std::erase_if(_windows, [&](const auto& iWindow) {
      if (&iWindow->Participant() != iParticipant) return false;
      _tiles.erase(iWindow.get());
      return true;
    });
  });
  connect(&_review, &ShownReview::Told, this,
          [this](vel::Participant* iParticipant, const QString& iText) {
            if (ParticipantWindow* window = WindowOf(iParticipant->Name())) window->Tell(iText);
          });
}

Studio::~Studio() = default;

ParticipantWindow& Studio::Add(vel::Participant& iParticipant) {
  return *_windows.emplace_back(std::make_unique<ParticipantWindow>(_review, iParticipant));
}

std::vector<ParticipantWindow*> Studio::Windows() const {
  std::vector<ParticipantWindow*> windows;
  for (const auto& window : _windows) windows.push_back(window.get());
  return windows;
}

ParticipantWindow* Studio::WindowOf(std::string_view iParticipant) const {
  for (const auto& window : _windows)
    if (window->Participant().Name() == iParticipant) return window.get();
  return nullptr;
}

bool Studio::ViewsReady() const {
  for (const auto& window : _windows)
    for (DocumentWindow* document : window->Windows())
      if (document->View() && !document->View()->Ready()) return false;
  return true;
}

void Studio::Show() {
  _shown = true;
  Arrange();
  for (const auto& window : _windows) window->show();
}

void Studio::Arrange() {
  if (_windows.empty()) return;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  if (_windows.size() == 1) {
    // A participant in a process of its own: placed as any new window is.
    _windows.front()->resize(
        std::clamp(static_cast<int>(screen.width() * kAloneShare),
                   std::min(kMinimumWidth, screen.width()), screen.width()),
        std::clamp(static_cast<int>(screen.height() * kAloneShare),
                   std::min(kMinimumHeight, screen.height()), screen.height()));
    return;
  }
  // Side by side, the screen shared out.
  const int count = static_cast<int>(_windows.size());
  const int columns = std::clamp(screen.width() / kMinimumWidth, 1, count);
  const int rows = (count + columns - 1) / columns;
  const int width = screen.width() / columns;
  const int height = std::max(screen.height() / rows, kMinimumHeight);
  // More windows than the screen holds overlap, each a little further on.
  const int fitting = std::max(1, screen.height() / height) * columns;
  for (int i = 0; i < count; ++i) {
    const int slot = i % fitting;
    const int shift = 24 * (i / fitting);
    Place(*_windows[static_cast<std::size_t>(i)],
          QRect(screen.x() + (slot % columns) * width + shift,
                screen.y() + (slot / columns) * height + shift, width, height));
  }
}

void Studio::Place(QWidget& ioWindow, const QRect& iTile) {
  // The frame in the tile, its title bar on the screen; the frame is known
  // once the window manager has drawn it, and the window fitted again then.
  ioWindow.move(iTile.topLeft());
  ioWindow.resize(iTile.size().shrunkBy(FrameOf(ioWindow)));
  if (FrameOf(ioWindow).isNull()) {
    if (_tiles.emplace(&ioWindow, iTile).second) ioWindow.installEventFilter(this);
  } else {
    _tiles.erase(&ioWindow);
  }
}

bool Studio::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iEvent->type() == QEvent::Move || iEvent->type() == QEvent::Resize) {
    auto* window = static_cast<QWidget*>(iWatched);
    if (const auto tile = _tiles.find(window); tile != _tiles.end() && !FrameOf(*window).isNull()) {
      const QRect placed = tile->second;
      _tiles.erase(tile);
      window->removeEventFilter(this);
      Place(*window, placed);
    }
  }
  return QObject::eventFilter(iWatched, iEvent);
}

void Studio::ShowError(const QString& iText, const QString& iTitle) {
  for (const auto& window : _windows) window->ShowError(iText, iTitle);
}

}  // namespace studio
