// What the frame and the co-review say, in the words of the person who
// reads them in a window: refusals, notices, notes. The frame's own text
// stays at hand for integrators (a tooltip); the timeline and the traces
// keep it as it is.
#pragma once

#include <string>
#include <string_view>

#include "vel/frame/FrameRecord.h"

namespace studio {

// A command that the modes in force refuse: "You are following the leader:
// closing shared windows is off while you follow".
std::string RefusalWords(std::string_view iHeader, std::string_view iModes);
// A note of the co-review or the frame ("FileClose refused: not available in
// mode 256", "forced synchronization of every messenger"...) as the person
// is told it; any other text as it is.
std::string PlainNote(std::string_view iNote);
// A command header's name as its menu shows it: "FileClose" Close.
std::string CommandWords(std::string_view iHeader);

// A notice of the frame as its banner shows it.
struct PlainNotice {
  std::string title;
  std::string message;
};
PlainNotice PlainNoticeOf(const vel::Notice& iNotice);
// The notice as the frame gave it: "DIALOG: TITLE: MESSAGE".
std::string FrameText(const vel::Notice& iNotice);

}  // namespace studio
