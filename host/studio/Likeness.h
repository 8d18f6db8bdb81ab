// How a participant is shown wherever it appears: a colour and initials
// that follow from its name alone, so that every window, in every process,
// shows it alike.
#pragma once

#include <QColor>
#include <QString>

#include <string_view>

namespace studio {

// The leader's colour for the leader, one of a few others for each observer
// (observerN by its number, any other name by its letters).
QColor ColourOf(std::string_view iParticipant);
// The first letters of its name's words and the number it ends with:
// "leader" L, "observer2" O2, "Jane Doe" JD.
QString InitialsOf(std::string_view iParticipant);

}  // namespace studio
