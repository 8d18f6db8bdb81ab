// The faults that tests asked for, as the platform's operations consult them.
#pragma once

#include <string_view>

#include "vel/VELTypes.h"

namespace vel::detail {

// True (with the code to answer) when this call of the operation must fail.
bool StreamerCallFails(std::string_view iOperation, HRESULT& oCode);
bool StreamerWithheld(HRESULT& oCode);
bool AllocationFails();
bool FrameWithheld();
// True (with the count to report) when this UnstreamStringLength call must report one.
bool StringLengthReported(int& oCount);

}  // namespace vel::detail
