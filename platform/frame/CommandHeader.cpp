#include "vel/VELCommandHeader.h"

#include <set>

#include "vel/frame/Participant.h"

VELCommandHeader::VELCommandHeader(vel::Participant& iParticipant, std::string iName,
                                   std::function<void()> iCommand)
    : _participant(iParticipant), _name(std::move(iName)), _command(std::move(iCommand)) {}

VELCommandHeader* VELCommandHeader::GetHeaderFromList(const VELString& iName, int /*iFlag*/) {
  vel::Participant* participant = vel::Participant::Current();
  return participant ? participant->FindHeader(iName.Str()) : nullptr;
}

int VELCommandHeader::GetAvailability(unsigned int iMask) const {
  auto it = _availability.find(iMask);
  // A mode whose state was never set counts as 1, so a header refuses only in modes it was given
  // another state for.
  return it == _availability.end() ? 1 : it->second;
}

void VELCommandHeader::SetAvailability(unsigned int iMask, int iState) {
  _availability[iMask] = iState;
}

bool VELCommandHeader::CanStart() const {
  for (unsigned int mode : _participant.modesInForce)
    if (GetAvailability(mode) != 1) return false;
  return true;
}

HRESULT VELCommandHeader::StartHeaderCommand() {
  if (!CanStart()) {
    _participant.Record().commandsRefused.push_back(_name);
    return E_FAIL;
  }
  _participant.Record().commandsStarted.push_back(_name);
  if (_command) _command();
  return S_OK;
}

void VELAfrApplyHeaderAvailability(unsigned int iMode, int iFlag, VELFrmEditor* /*iEditor*/,
                                   const VELString& /*iName*/) {
  vel::Participant* participant = vel::Participant::Current();
  if (!participant) return;
  std::vector<vel::AvailabilityCall>& calls = participant->Record().availability;
  // The older half goes at once, so that keeping the latest calls costs
  // little per call and the record's room stays what it was.
  constexpr std::size_t kKept = vel::FrameRecord::kAvailabilityKept;
  if (calls.size() >= kKept) [[unlikely]]
    calls.erase(calls.begin(), calls.end() - static_cast<std::ptrdiff_t>(kKept / 2));
  calls.push_back({iMode, iFlag});
  // A co-review applies its mode at every window event, in force already:
  // the modes in force are one or two, the first and the last of the set.
  std::set<unsigned int>& modes = participant->modesInForce;
  const bool first = !modes.empty() && *modes.begin() == iMode;
  const bool inForce = first || (!modes.empty() && *modes.rbegin() == iMode);
  if (iFlag == 1) {
    if (!inForce) modes.insert(iMode);
  } else if (first && modes.size() == 1) {
    modes.clear();
  } else {
    modes.erase(iMode);
  }
}
