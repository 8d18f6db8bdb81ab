// The window event and its baselines, shared by the timed benchmarks and the
// allocation count. Each makes one event per Event(): the leader makes its
// other window current and the observer ends with the matching one current.
//   ModuleWindows     the module, in an embedded co-review (the run loop carries
//                     what the leader's messenger sends)
//   FrameOnlyWindows  the frame's own two activations, without the module
//   HandWrittenSync   the smallest sync a user would write: a subscriber of the
//                     leader's layout sends the window's place, four bytes, and
//                     the observer activates the window at that place
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "BenchCommon.h"
#include "vel/VELEventSubscriber.h"
#include "vel/VELFrmLayout.h"
#include "vel/frame/Participant.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"

namespace bench {

// "Left" and "Right" open in a window each, "Right" current.
inline std::array<VELFrmWindow*, 2> OpenTwoWindows(vel::Participant& iParticipant) {
  vel::CurrentParticipantScope scope(&iParticipant);
  std::array<VELFrmWindow*, 2> windows{};
  int at = 0;
  for (const char* document : {"Left", "Right"}) {
    iParticipant.nextWindowCollaborated = true;
    windows[static_cast<std::size_t>(at++)] =
        iParticipant.Layout().OpenWindow(*iParticipant.LoadDocument(document));
  }
  return windows;
}

inline bool SameCurrentWindow(vel::Participant& iLeader, vel::Participant& iObserver) {
  VELFrmWindow* mine = iLeader.Layout().GetCurrentWindow();
  VELFrmWindow* theirs = iObserver.Layout().GetCurrentWindow();
  return mine && theirs && mine->GetName() == theirs->GetName();
}

// A running co-review of a leader and an observer, both with "Left" and
// "Right" open in shared windows.
class ModuleWindows {
 public:
  ModuleWindows() {
    Quiet();
    _review.Start();
    _review.Act(leader, [this] { _windows = OpenTwoWindows(leader); });
  }
  ModuleWindows(const ModuleWindows&) = delete;
  ModuleWindows& operator=(const ModuleWindows&) = delete;
  ~ModuleWindows() { _review.End(); }

  void Event() {
    _next ^= 1;
    _review.Act(leader, [this] { leader.Layout().SetCurrentWindow(_windows[_next]); });
  }
  bool InStep() { return SameCurrentWindow(leader, observer); }

 private:
  vel::RunLoop _loop;
  vel::EmbeddedCoReview _review{TwoDocuments(), _loop};

 public:
  vel::Participant& leader = _review.AddParticipant("leader");
  vel::Participant& observer = _review.AddParticipant("observer");

 private:
  std::array<VELFrmWindow*, 2> _windows{};
  std::size_t _next = 1;
};

// A frame of its own, without the module, with "Left" and "Right" open.
struct StandaloneFrame {
  explicit StandaloneFrame(const char* iName) : participant(iName, TwoDocuments()) {}
  void Activate(std::size_t iWindow) {
    vel::CurrentParticipantScope scope(&participant);
    participant.Layout().SetCurrentWindow(windows[iWindow]);
  }
  vel::Participant participant;
  std::array<VELFrmWindow*, 2> windows = OpenTwoWindows(participant);
};

// Two frames with the same windows and no module: each makes its window
// current in turn.
class FrameOnlyWindows {
 public:
  FrameOnlyWindows() { Quiet(); }

  void Event() {
    _next ^= 1;
    _leader.Activate(_next);
    _observer.Activate(_next);
  }
  bool InStep() { return SameCurrentWindow(_leader.participant, _observer.participant); }

 private:
  StandaloneFrame _leader{"leader"};
  StandaloneFrame _observer{"observer"};
  std::size_t _next = 1;
};

// The leader's subscriber writes the place of the window made current into a
// four-byte message; once the leader's action has returned, the message is
// read and the observer makes the window at that place current.
class HandWrittenSync {
 public:
  HandWrittenSync() {
    Quiet();
    AddCallback(&_sender, &_leader.participant.Layout(), VELFrmWindow::WINDOW_ACTIVATED(),
                &Sender::OnActivated, nullptr);
  }
  HandWrittenSync(const HandWrittenSync&) = delete;
  HandWrittenSync& operator=(const HandWrittenSync&) = delete;
  ~HandWrittenSync() { RemoveSubscriberCallbacks(&_sender, &_leader.participant.Layout()); }

  void Event() {
    _next ^= 1;
    _leader.Activate(_next);
    if (!_sender.pending) return;
    _sender.pending = false;
    std::uint32_t place = 0;
    std::memcpy(&place, _sender.message.data(), sizeof place);
    if (place < _observer.windows.size()) _observer.Activate(place);
  }
  bool InStep() { return SameCurrentWindow(_leader.participant, _observer.participant); }

 private:
  StandaloneFrame _leader{"leader"};
  StandaloneFrame _observer{"observer"};

  struct Sender final : VELEventSubscriber {
    explicit Sender(const std::array<VELFrmWindow*, 2>& iWindows) : windows(iWindows) {}
    void OnActivated(VELCallbackInfo, void* iFrom, VELNotification*, VELSubscriberData,
                     VELCallback) {
      const auto* window = static_cast<VELFrmWindow*>(static_cast<VELBaseUnknown*>(iFrom));
      const std::uint32_t place = window == windows[0] ? 0 : 1;
      std::memcpy(message.data(), &place, sizeof place);
      pending = true;
    }
    const std::array<VELFrmWindow*, 2>& windows;
    std::array<char, 4> message{};
    bool pending = false;
  };
  Sender _sender{_leader.windows};
  std::size_t _next = 1;
};

}  // namespace bench
