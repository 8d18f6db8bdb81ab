/*
 * Lets the window tests work with plain integers instead of streamed bytes. Window ids are read
 * and written through the window's VELIAfrWindowId interface, incoming messages go to the
 * fixture's messenger, and the messages recorded by the participant are decoded back to integers.
 * Recording is switched on in the constructor, before a test can send, and the trace is cleared
 * last so that the setup leaves no lines in it.
 */
#include "window/WindowFixture.h"

#include "vel/VELInterfaces.h"
#include "vel/VELcoMessengerAdapter.h"

namespace vel::testing {

TraceLines SendLines(int iWinId, int iMode) {
  return {kSendEntry, " iWinId [" + std::to_string(iWinId) + "]",
          " iMode [" + std::to_string(iMode) + "]", kSendExit};
}

std::string Unstreamed(int iWinId) {
  return " Unstreamed window Id [" + std::to_string(iWinId) + "]";
}

// Answers -2 without a window or an id interface, which keeps that case apart from -1, a window
// without an id.
int IdOf(VELFrmWindow* iWindow) {
  void* answer = nullptr;
  if (!iWindow || FAILED(iWindow->QueryInterface(IID_VELIAfrWindowId, &answer)) || !answer)
    return -2;
  auto* id = static_cast<VELIAfrWindowId*>(answer);
  const int value = id->GetWindowId();
  id->Release();
  return value;
}

// A failed assertion leaves only this helper; OpenWithId still returns its window.
void SetIdOf(VELFrmWindow* iWindow, int iWinId) {
  void* answer = nullptr;
  ASSERT_EQ(iWindow->QueryInterface(IID_VELIAfrWindowId, &answer), S_OK);
  auto* id = static_cast<VELIAfrWindowId*>(answer);
  id->SetWindowId(iWinId);
  id->Release();
}

Ints IntsOf(const std::string& iBytes) {
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  Ints values;
  if (!streamer || FAILED(streamer->BeginUnstream(iBytes.data(), static_cast<int>(iBytes.size()))))
    return values;
  // Stops at the first read that fails, so a text field ends the list early.
  for (int value = 0; SUCCEEDED(streamer->UnstreamInt(value));) values.push_back(value);
  streamer->EndUnstream();
  return values;
}

WindowFixture::WindowFixture() {
  // The availability extension is switched on by the project level alone.
  SetProjectActivationLevel(1);
  SetEnvironmentVariable("UI_COLLABHeadersAvailability", std::nullopt);
  participant->Record().recordSentMessages = true;
  trace.Clear();
}

HRESULT WindowFixture::Receive(const std::string& iBytes) {
  return messenger.ReceiveMessage(iBytes.data(), static_cast<int>(iBytes.size()));
}

std::vector<Ints> WindowFixture::Sent() const {
  std::vector<Ints> messages;
  for (const SentMessage& sent : participant->Record().sent) {
    EXPECT_EQ(sent.messenger, "VELAfrCollabFrmWindow");
    messages.push_back(IntsOf(sent.bytes));
  }
  return messages;
}

int WindowFixture::ModeApplied(unsigned int iMode) const {
  int count = 0;
  for (const AvailabilityCall& call : participant->Record().availability)
    if (call.mode == iMode && call.flag == 1) ++count;
  return count;
}

VELFrmWindow* WindowFixture::OpenWithId(const std::string& iDocument, int iWinId) {
  VELFrmWindow* window = Open(iDocument);
  SetIdOf(window, iWinId);
  return window;
}

}  // namespace vel::testing
