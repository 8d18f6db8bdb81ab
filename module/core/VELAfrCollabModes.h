// The command-availability modes that the messengers ask the frame for.
#pragma once

inline constexpr unsigned int LeaderAvailabilityMode = 128;
inline constexpr unsigned int ObserverAvailabilityMode = 256;

// Asks the application frame's VELIAfrCommandHeadersAvailability, if it has
// one, to apply the mode.
void VELAfrCollabRequestAvailability(unsigned int iMode);
