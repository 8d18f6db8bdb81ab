#include "vel/service/Invite.h"

namespace vel {
namespace {

constexpr std::string_view kPrefix = "velcollab-invite-3:";
constexpr std::string_view kEarlierPrefix = "velcollab-invite-2:";

}  // namespace

SecretText InviteText(const Invite& iInvite) {
  const SecretText secret = KeyText(iInvite.secret.bytes);
  const std::string leaderKey = KeyText(iInvite.leaderKey);
  SecretText text;
  text.reserve(kPrefix.size() + iInvite.session.size() + 1 + secret.size() + 1 + leaderKey.size());
  text.append(kPrefix).append(iInvite.session).append(":").append(secret);
  text.append(":").append(leaderKey);
  return text;
}

Expected<Invite> ParseInvite(std::string_view iText) {
  const std::size_t first = iText.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return Status::BadInput("the invite is empty");
  iText = iText.substr(first, iText.find_last_not_of(" \t\r\n") - first + 1);
  if (iText.substr(0, kPrefix.size()) != kPrefix) {
    if (iText.substr(0, kEarlierPrefix.size()) == kEarlierPrefix)
      return Status::BadInput(std::string(kEarlierInvite));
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
  iText.remove_prefix(colon + 1);
  const std::size_t keyColon = iText.find(':');
  if (keyColon == std::string_view::npos)
    return Status::BadInput("the invite names no leader's key");
  Expected<SecretKeyBytes> secret = SecretFromText(iText.substr(0, keyColon));
  if (!secret) return Status::BadInput("the invite's secret is damaged");
  Expected<KeyBytes> leaderKey = KeyFromText(iText.substr(keyColon + 1));
  if (!leaderKey || !VerifyKey::FromPublic(*leaderKey))
    return Status::BadInput("the invite's leader key is damaged");
  invite.secret.bytes = *secret;
  invite.leaderKey = *leaderKey;
  return invite;
}

}  // namespace vel
