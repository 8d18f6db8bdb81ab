// An invite: what an observer needs, besides the server, to take part in a
// session: its id, the secret that the leader made for it and the leader's
// public key, which every frame of the leader is signed with. One line of
// text, "velcollab-invite-3:SESSION:SECRET:LEADERKEY", handed over out of
// band (a file of its owner's only, or a pipe); never on the wire, never in a
// message. It holds nothing that signs: a copy of it leads nobody.
#pragma once

#include <string>
#include <string_view>

#include "vel/frame/Status.h"
#include "vel/service/SecretMemory.h"
#include "vel/service/SessionKeys.h"

namespace vel {

struct Invite {
  std::string session;
  SessionSecret secret;
  KeyBytes leaderKey{};  // the leader's public signing key
  friend bool operator==(const Invite&, const Invite&) = default;
};

// In secret memory, as the text given to ParseInvite should be.
SecretText InviteText(const Invite& iInvite);
// White space around the text is left out. The reason never repeats the text;
// an invite of the version before, which named no leader's key, is told as
// kEarlierInvite.
Expected<Invite> ParseInvite(std::string_view iText);
inline constexpr std::string_view kEarlierInvite =
    "an invite of an earlier coreview, which names no leader's key";

}  // namespace vel
