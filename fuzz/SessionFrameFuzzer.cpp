// The authenticated session frame decoder, the assembler of split messages,
// the batches of the leader and the control record decoder, on any bytes.
// The input is a run of chunks, each a byte of choice and a two-byte length
// before its bytes. An odd choice seals the chunk anew, as a sender that
// holds the key would: with the target's observer key, or (its second bit
// set too) signed with the target's leader key, so that what passes the seal
// reaches the assembler; an even one sends the bytes as they are, which pass
// only if one of those keys sealed them. Whatever passes decodes and seals
// again to the same bytes, a change of any byte breaks the seal, a batch
// holds entries that make it again, and unfinished messages never hold more
// than allowed.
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
  const vel::FrameSeal signature(vel::fuzzing::SignKey());
  static const vel::VerifyKey leader =
      *vel::VerifyKey::FromPublic(vel::fuzzing::SignKey()->Public());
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
    const bool signs = (choice & 2) != 0;
    if (choice & 1)
      if (const auto frame = vel::DecodeFrame(bytes))
        bytes = signs ? vel::EncodeFrame(*frame, signature) : vel::EncodeFrame(*frame, key);
    const bool sealed = vel::FrameAuthentic(bytes, key);
    if (!sealed && !vel::FrameSigned(bytes, leader)) continue;
    const auto frame = vel::DecodeFrame(bytes);
    if (!frame ||
        (sealed ? vel::EncodeFrame(*frame, key) : vel::EncodeFrame(*frame, signature)) != bytes)
      __builtin_trap();
    std::string changed = bytes;
    changed[choice % changed.size()] = static_cast<char>(changed[choice % changed.size()] ^ 0x01);
    if (vel::FrameAuthentic(changed, key) || vel::FrameSigned(changed, leader)) __builtin_trap();
    if (frame->kind == vel::FrameKind::Batch) {
      if (const auto entries = vel::Unbatch(*frame)) {
        std::string again;
        for (const vel::SessionFrame& entry : *entries) vel::AppendToBatch(again, entry);
        if (again != frame->payload) __builtin_trap();
      }
      continue;
    }
    if (auto whole = assembler.Add(*frame); whole && whole->kind == vel::FrameKind::Control) {
      const auto record = vel::DecodeControl(whole->payload);
      if (record && vel::EncodeControl(*record) != whole->payload) __builtin_trap();
    }
    if (assembler.HeldBytes() > limits.total) __builtin_trap();
  }
  return 0;
}
