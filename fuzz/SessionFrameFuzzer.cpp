// The authenticated session frame decoder, the assembler of split messages
// and the control record decoder, on any bytes. The input is a run of
// chunks, each a byte of choice and a two-byte length before its bytes. An
// odd choice seals the chunk anew with the target's key, as a sender that
// holds it would, so that what passes the seal reaches the assembler; an even
// one sends the bytes as they are, which pass only if that key sealed them.
// Whatever passes decodes and seals again to the same bytes, a change of any
// byte breaks the seal, and unfinished messages never hold more than allowed.
// The frames of the formats before frames were sealed, which a leader reads
// unsealed to refuse an older observer, decode to what encodes again to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzKey.h"
#include "vel/service/SessionFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  // Small enough that an input can pass them.
  const vel::AssemblyLimits limits{
      .perSender = 1 << 12, .total = 1 << 13, .idle = std::chrono::milliseconds(1000)};
  vel::FrameAssembler assembler(limits);
  const vel::FrameKey key = vel::fuzzing::SealKey();
  std::size_t at = 0;
  while (iSize - at >= 3) {
    const std::uint8_t choice = iData[at];
    const std::size_t length = std::size_t{iData[at + 1]} | std::size_t{iData[at + 2]} << 8;
    at += 3;
    const std::size_t taken = length < iSize - at ? length : iSize - at;
    std::string bytes(reinterpret_cast<const char*>(iData + at), taken);
    at += taken;
    for (std::uint8_t version = 1; version < vel::SessionFrame::kFirstSealedFormat; ++version)
      if (const auto old = vel::DecodeUnsealedFrame(bytes, version)) {
        if (vel::EncodeUnsealedFrame(*old, version) != bytes) __builtin_trap();
        const auto record = vel::DecodeControl(old->payload, version);
        if (record && vel::EncodeControl(*record, version) != old->payload) __builtin_trap();
      }
    if (choice & 1)
      if (const auto frame = vel::DecodeFrame(bytes)) bytes = vel::EncodeFrame(*frame, key);
    if (!vel::FrameAuthentic(bytes, key)) continue;
    const auto frame = vel::DecodeFrame(bytes);
    if (!frame || vel::EncodeFrame(*frame, key) != bytes) __builtin_trap();
    std::string changed = bytes;
    changed[choice % changed.size()] = static_cast<char>(changed[choice % changed.size()] ^ 0x01);
    if (vel::FrameAuthentic(changed, key)) __builtin_trap();
    if (auto whole = assembler.Add(*frame); whole && whole->kind == vel::FrameKind::Control) {
      const auto record = vel::DecodeControl(whole->payload);
      if (record && vel::EncodeControl(*record) != whole->payload) __builtin_trap();
    }
    if (assembler.HeldBytes() > limits.total) __builtin_trap();
  }
  return 0;
}
