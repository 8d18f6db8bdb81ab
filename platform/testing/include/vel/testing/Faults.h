// Test seams: failures that a test asks the platform to produce.
#pragma once

#include <string>

#include "vel/VELTypes.h"

namespace vel::faults {

// Operations: those of VELIBBStreamer, and the path operations of
// VELcoMessengerAdapter by their names (StreamIdentifiableEntityPathList...).
// The iNth call (1 = the next) of the named streamer operation, counted from
// now over every streamer, fails with iCode; EndStream then answers null. A
// failing read of a well-formed field still moves past it, as a read that
// went wrong midway would; a malformed field fails on its own, moving nothing.
void FailStreamerCall(const std::string& iOperation, int iNth = 1, HRESULT iCode = E_FAIL);
// GetAStreamer gives a null handle and answers iCode while set.
void WithholdStreamer(bool iWithhold, HRESULT iCode = E_FAIL);
// The iNth allocation through the frame's allocator, counted from now, fails.
void FailAllocation(int iNth = 1);
// The iNth UnstreamStringLength call, counted from now, answers S_OK with
// iCount whatever the message holds, and moves nothing: a streamer that sizes
// its strings otherwise than this wire (an empty string reported as 0).
void ReportStringLength(int iCount, int iNth = 1);
// Counts every call of the named streamer operation, from 0 now.
void CountStreamerCalls(const std::string& iOperation);
// The calls counted so far, or 0 when the operation is not counted.
long StreamerCalls(const std::string& iOperation);
// VELApplicationFrame::GetFrame answers null while set: a participant whose
// layout, editors and command headers are there, but not its frame.
void WithholdFrame(bool iWithhold);
// Back to no fault at all.
void Reset();

}  // namespace vel::faults
