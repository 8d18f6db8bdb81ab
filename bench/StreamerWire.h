// Ours on the wire: the streamer, as the messengers use it, a streamer per
// message; the path elements read live as long as the streamer that read them.
#pragma once

#include <string_view>

#include "WireEnds.h"
#include "vel/VELIBBStreamer.h"
#include "vel/VELcoMessengerAdapter.h"

namespace bench {

class StreamerWire {
 public:
  std::string_view Encode(Ends& iEnds) {
    vel::CurrentParticipantScope scope(&iEnds.sender);
    VELcoMessengerAdapter::GetAStreamer(_out);
    _out->BeginStream();
    VELcoMessengerAdapter::StreamIdentifiableEntityPathList(_out.Get(), iEnds.paths, 0);
    int length = 0;
    const char* buffer = _out->EndStream(length);
    return {buffer, static_cast<std::size_t>(length)};
  }
  bool Decode(Ends& iEnds, std::string_view iBytes, VELListPtrVELPathElement& oPaths) {
    vel::CurrentParticipantScope scope(&iEnds.receiver);
    VELcoMessengerAdapter::GetAStreamer(_in);
    _in->BeginUnstream(iBytes.data(), static_cast<int>(iBytes.size()));
    VELRTCMsgVersionInfo version;
    const HRESULT read =
        VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(_in.Get(), version, oPaths, 0);
    return SUCCEEDED(read) && SUCCEEDED(_in->EndUnstream());
  }

 private:
  VELIBBStreamer_var _out;
  VELIBBStreamer_var _in;
};

}  // namespace bench
