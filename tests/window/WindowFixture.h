// A participant with a window messenger of its own: the frame that the window
// tests run in, with what the messenger sent decoded and the ids at hand.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELFrmLayout.h"
#include "window/VELAfrCollabFrmWindow.h"

namespace vel::testing {

using TraceLines = std::vector<std::string>;
using Ints = std::vector<int>;

inline constexpr const char* kSendEntry = "--> VELAfrCollabFrmWindow::SendFrmWindowMessage ";
inline constexpr const char* kSendExit = "<-- VELAfrCollabFrmWindow::SendFrmWindowMessage";
inline constexpr const char* kReceiveEntry = "--> VELAfrCollabFrmWindow::ReceiveMessage";
inline constexpr const char* kReceiveExit = "<-- VELAfrCollabFrmWindow::ReceiveMessage";
inline constexpr const char* kFound = "Window Id found in existing window list";
inline constexpr const char* kFoundActivating =
    "Window Id found in existing window list, activating the window";
inline constexpr const char* kNotFoundWaiting =
    "Window Id not found in existing window list, subscribing to window activation";
inline constexpr const char* kSynchronizing =
    "Window Id not found in existing window list, synchronizing the window";
inline constexpr const char* kPending = "ERROR transaction pending";

// The lines of one SendFrmWindowMessage that went through.
TraceLines SendLines(int iWinId, int iMode);
// " Unstreamed window Id [n]"
std::string Unstreamed(int iWinId);

// The window's collaboration id through its VELIAfrWindowId, or -2 when the
// query fails.
int IdOf(VELFrmWindow* iWindow);
void SetIdOf(VELFrmWindow* iWindow, int iWinId);

// The ints of a message, read in order until a read fails.
Ints IntsOf(const std::string& iBytes);

class WindowFixture : public FrameFixture {
 protected:
  WindowFixture();

  // Hands the message composed of the fields to the messenger.
  HRESULT Receive(std::initializer_list<Field> iFields) { return Receive(Compose(iFields)); }
  HRESULT Receive(const std::string& iBytes);
  // Every window message sent so far, decoded: version, id, mode.
  std::vector<Ints> Sent() const;
  // How often the frame was asked to put the mode in force.
  int ModeApplied(unsigned int iMode) const;
  bool InForce(unsigned int iMode) const { return participant->modesInForce.count(iMode) > 0; }

  VELFrmLayout& Layout() { return participant->Layout(); }
  VELFrmWindow* Current() { return Layout().GetCurrentWindow(); }
  int WindowCount() { return Layout().GetWindowList(0, 0).Size(); }
  // Opens a window without the leader's callbacks and gives it the id.
  VELFrmWindow* OpenWithId(const std::string& iDocument, int iWinId);

  VELAfrCollabFrmWindow messenger;
};

}  // namespace vel::testing
