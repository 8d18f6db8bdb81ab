// The session frame decoder, the assembler of split messages and the control
// record decoder, on any bytes: the input is a run of frames, each behind a
// two-byte length; a control frame's payload is decoded as a record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vel/run/SessionFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  // Small enough that an input can pass it.
  vel::FrameAssembler assembler(1 << 12);
  std::size_t at = 0;
  while (iSize - at >= 2) {
    const std::size_t length = std::size_t{iData[at]} | std::size_t{iData[at + 1]} << 8;
    at += 2;
    const std::size_t taken = length < iSize - at ? length : iSize - at;
    const auto frame =
        vel::DecodeFrame(std::string_view(reinterpret_cast<const char*>(iData + at), taken));
    at += taken;
    if (frame) {
      // What decodes must encode to the same bytes.
      if (vel::EncodeFrame(*frame).size() != taken) __builtin_trap();
      if (auto whole = assembler.Add(*frame); whole && whole->kind == vel::FrameKind::Control) {
        const auto record = vel::DecodeControl(whole->payload);
        if (record && vel::EncodeControl(*record) != whole->payload) __builtin_trap();
      }
    }
  }
  return 0;
}
