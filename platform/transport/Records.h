// The shared windows as the rules give them and as control records carry them.
#pragma once

#include <vector>

#include "vel/service/CoReviewRules.h"
#include "vel/service/SessionFrame.h"

namespace vel::detail {

inline ControlRecord Record(ControlType iType) {
  ControlRecord record;
  record.type = iType;
  return record;
}

inline std::vector<WindowRecord> ToRecords(const std::vector<rules::SharedWindow>& iWindows) {
  std::vector<WindowRecord> records;
  records.reserve(iWindows.size());
  for (const auto& window : iWindows)
    records.push_back({window.document, window.name, window.id, window.current, window.digest, {}});
  return records;
}

inline std::vector<rules::SharedWindow> FromRecords(const std::vector<WindowRecord>& iRecords) {
  std::vector<rules::SharedWindow> windows;
  windows.reserve(iRecords.size());
  for (const auto& record : iRecords)
    windows.push_back({record.document, record.name, record.id, record.current, record.digest});
  return windows;
}

}  // namespace vel::detail
