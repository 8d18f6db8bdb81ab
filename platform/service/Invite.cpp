#include "vel/service/Invite.h"

namespace vel {
namespace {

constexpr std::string_view kPrefix = "velcollab-invite-2:";

}  // namespace

SecretText InviteText(const Invite& iInvite) {
  const SecretText secret = KeyText(iInvite.secret.bytes);
  SecretText text;
  text.reserve(kPrefix.size() + iInvite.session.size() + 1 + secret.size());
  text.append(kPrefix).append(iInvite.session).append(":").append(secret);
  return text;
}

Expected<Invite> ParseInvite(std::string_view iText) {
  const std::size_t first = iText.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return Status::BadInput("the invite is empty");
  iText = iText.substr(first, iText.find_last_not_of(" \t\r\n") - first + 1);
  if (iText.substr(0, kPrefix.size()) != kPrefix) {
    if (iText.rfind("velcollab-invite-", 0) == 0)
      return Status::BadInput("the invite is of another version of coreview");
    return Status::BadInput("not an invite of coreview");
  }
  iText.remove_prefix(kPrefix.size());
  const std::size_t colon = iText.find(':');
  if (colon == 0 || colon == std::string_view::npos)
    return Status::BadInput("the invite names no session");
  Invite invite;
  invite.session = std::string(iText.substr(0, colon));
  Expected<SecretKeyBytes> secret = SecretFromText(iText.substr(colon + 1));
  if (!secret) return Status::BadInput("the invite's secret is damaged");
  invite.secret.bytes = *secret;
  return invite;
}

}  // namespace vel
