#include "Likeness.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>

namespace studio {
namespace {

// Dark enough for white initials, none of them the cyan and magenta of the
// 3D views' highlights; the first is the leader's.
constexpr std::array<QRgb, 8> kPalette = {0x2563eb, 0xd97706, 0x059669, 0x7c3aed,
                                          0xdb2777, 0x4d7c0f, 0xb91c1c, 0x0f766e};

// The leader's name in every mode.
constexpr std::string_view kLeader = "leader";

bool IsDigit(char iCharacter) {
  return std::isdigit(static_cast<unsigned char>(iCharacter)) != 0;
}

bool IsLetter(char iCharacter) {
  return std::isalpha(static_cast<unsigned char>(iCharacter)) != 0;
}

}  // namespace

QColor ColourOf(std::string_view iParticipant) {
  if (iParticipant == kLeader) return QColor(kPalette[0]);
  constexpr std::size_t kObservers = kPalette.size() - 1;
  std::size_t digits = iParticipant.size();
  while (digits > 0 && IsDigit(iParticipant[digits - 1])) --digits;
  std::uint64_t number = 0;
  if (digits < iParticipant.size() && iParticipant.size() - digits <= 9) {
    for (std::size_t at = digits; at < iParticipant.size(); ++at)
      number = number * 10 + static_cast<std::uint64_t>(iParticipant[at] - '0');
    // observer1 the first after the leader's.
    if (number > 0) --number;
  } else {
    // FNV-1a: the same on every machine.
    number = 14695981039346656037ULL;
    for (char c : iParticipant)
      number = (number ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return QColor(kPalette[1 + number % kObservers]);
}

QString InitialsOf(std::string_view iParticipant) {
  std::string initials;
  std::size_t digits = iParticipant.size();
  while (digits > 0 && IsDigit(iParticipant[digits - 1])) --digits;
  bool wordStart = true;
  for (std::size_t at = 0; at < digits && initials.size() < 2; ++at) {
    const char c = iParticipant[at];
    if (!IsLetter(c)) {
      wordStart = true;
      continue;
    }
    if (wordStart) initials += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    wordStart = false;
  }
  // A number of its own, a short one whole.
  const std::string_view number = iParticipant.substr(digits);
  initials += number.size() <= 2 ? number : number.substr(number.size() - 2);
  return initials.empty() ? QString("?") : QString::fromStdString(initials);
}

}  // namespace studio
