// Any bytes handed to the frmwindow messenger's ReceiveMessage, on an observer
// whose frame has windows, editors, a selection and documents.
#include <cstddef>
#include <cstdint>

#include "FuzzFrame.h"
#include "window/VELAfrCollabFrmWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  vel::fuzzing::FuzzFrame frame;
  auto* messenger = new VELAfrCollabFrmWindow();
  messenger->ReceiveMessage(reinterpret_cast<const char*>(iData), static_cast<int>(iSize));
  messenger->Release();
  return 0;
}
