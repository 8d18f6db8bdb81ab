// An invite: what an observer needs, besides the server, to take part in a
// session: its id and the secret that the leader made for it. One line of
// text, "velcollab-invite-2:SESSION:SECRET", handed over out of band (a file
// of its owner's only, or a pipe); never on the wire, never in a message.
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
  friend bool operator==(const Invite&, const Invite&) = default;
};

// In secret memory, as the text given to ParseInvite should be.
SecretText InviteText(const Invite& iInvite);
// White space around the text is left out. The reason never repeats the text.
Expected<Invite> ParseInvite(std::string_view iText);

}  // namespace vel
