// The decoders of the review's records that control records carry, on any
// bytes: the first byte chooses the record (a request, an answer, a setup, a
// shared document, a list of documents, or a control record with the records
// it carries), the rest is its bytes. Whatever decodes encodes again to a
// record that decodes to the same, and to the same bytes where a record has
// one encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vel/service/ReviewRecords.h"
#include "vel/service/SessionFrame.h"

namespace {

// Decode, encode, decode again: the same record; the same bytes when iSame.
template <class Decode, class Encode>
void RoundTrip(std::string_view iBytes, Decode iDecode, Encode iEncode, bool iSame = true) {
  const auto decoded = iDecode(iBytes);
  if (!decoded) return;
  const std::string again = iEncode(*decoded);
  if (iSame && again != iBytes) __builtin_trap();
  const auto twice = iDecode(again);
  if (!twice || !(*twice == *decoded)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  if (iSize == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(iData) + 1, iSize - 1);
  switch (iData[0] % 6) {
    case 0:
      RoundTrip(bytes, vel::DecodeRequest, vel::EncodeRequest);
      break;
    case 1:
      RoundTrip(bytes, vel::DecodeAnswer, vel::EncodeAnswer);
      break;
    case 2:
      // An empty setup has no bytes, whatever bytes said it.
      RoundTrip(bytes, vel::DecodeSetup, vel::EncodeSetup, false);
      break;
    case 3:
      RoundTrip(bytes, vel::DecodeSharedDocument, vel::EncodeSharedDocument);
      break;
    case 4: {
      const auto documents = vel::DecodeDocuments(bytes);
      if (documents && vel::EncodeDocuments(*documents) != bytes) __builtin_trap();
      break;
    }
    default:
      RoundTrip(
          bytes, [](std::string_view iBytes) { return vel::DecodeControl(iBytes); },
          [](const vel::ControlRecord& iRecord) { return vel::EncodeControl(iRecord); });
      break;
  }
  return 0;
}
