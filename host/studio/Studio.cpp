#include "Studio.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "DocumentWindow.h"
#include "ModelView.h"
#include "ParticipantWindow.h"
#include "vel/frame/Participant.h"

namespace studio {
namespace {

constexpr int kMinimumWidth = 560;
constexpr int kWidest = 720;
constexpr int kMinimumHeight = 420;
constexpr int kHighest = 560;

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
    std::erase_if(_windows,
                  [&](const auto& iWindow) { return &iWindow->Participant() == iParticipant; });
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
  const int count = static_cast<int>(_windows.size());
  const int columns = std::clamp(screen.width() / kMinimumWidth, 1, count);
  const int rows = (count + columns - 1) / columns;
  const int width = std::min(screen.width() / columns, kWidest);
  const int height = std::clamp(screen.height() / rows, kMinimumHeight, kHighest);
  // More windows than the screen holds overlap, each a little further on.
  const int fitting = std::max(1, screen.height() / height) * columns;
  for (int i = 0; i < count; ++i) {
    const int slot = i % fitting;
    const int shift = 24 * (i / fitting);
    _windows[static_cast<std::size_t>(i)]->setGeometry(
        screen.x() + (slot % columns) * width + shift,
        screen.y() + (slot / columns) * height + shift, width, height);
  }
}

void Studio::ShowError(const QString& iText, const QString& iTitle) {
  for (const auto& window : _windows) window->ShowError(iText, iTitle);
}

}  // namespace studio
