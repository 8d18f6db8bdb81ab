// The streamer's reads on any bytes: the input's first byte picks the order
// of the reads, the rest is the message. No read may go past the message or
// allocate more than it holds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFrame.h"
#include "vel/VELPathElement.h"
#include "vel/VELcoMessengerAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  if (iSize == 0) return 0;
  vel::fuzzing::FuzzFrame frame;
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  const std::uint8_t plan = iData[0];
  if (FAILED(streamer->BeginUnstream(reinterpret_cast<const char*>(iData + 1),
                                     static_cast<int>(iSize - 1))))
    return 0;
  VELRTCMsgVersionInfo version;
  for (int step = 0; step < 16; ++step) {
    switch ((plan >> ((step % 4) * 2)) & 3) {
      case 0: {
        int value = 0;
        streamer->UnstreamInt(value);
        break;
      }
      case 1: {
        int count = 0;
        if (SUCCEEDED(streamer->UnstreamStringLength(count)) && count > 0) {
          std::vector<char> text(static_cast<std::size_t>(count));
          streamer->UnstreamString(text.data());
        }
        break;
      }
      case 2: {
        VELPathElement path;
        VELcoMessengerAdapter::UnstreamIdentifiableEntityPath(streamer.Get(), version, path, 0);
        break;
      }
      default: {
        VELListPtrVELPathElement list;
        VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(streamer.Get(), version, list, 0);
        for (VELPathElement* path : list) static_cast<void>(path->Identifier());
        break;
      }
    }
  }
  streamer->EndUnstream();
  return 0;
}
