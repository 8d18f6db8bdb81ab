#include "SessionCredentials.h"

#include <stdexcept>

#include "Invites.h"

namespace coreview {

vel::DistributedSettings LeaderSettings(const Options& iOptions, const std::string& iSession,
                                        vel::Invite& oInvite, std::optional<LeaderKeyFile>& oKey) {
  vel::DistributedSettings settings = SessionSettings(iOptions, iSession);
  oInvite = LeaderInvite(iOptions, iSession, oKey);
  settings.secret = oInvite.secret;
  settings.signing = oKey ? oKey->Key() : vel::SigningKey::Generate();
  settings.epoch = oKey ? oKey->Epoch() : 1;
  oInvite.leaderKey = settings.signing->Public();
  return settings;
}

void ShowInvite(const Options& iOptions, const vel::Invite& iInvite, std::ostream& oOut) {
  if (!iOptions.invite.empty()) return;
  oOut << "the observers' invite (hand it over privately; it is not shown again):\n"
       << vel::InviteText(iInvite) << std::endl;
}

vel::DistributedSettings ObserverSettings(const Options& iOptions, std::istream& iIn,
                                          std::optional<IdentityFile>& oIdentity) {
  for (const std::string& problem :
       {iOptions.session.empty() ? "" : vel::SessionIdProblem(iOptions.session),
        iOptions.name.empty() ? "" : vel::ParticipantNameProblem(iOptions.name)})
    if (!problem.empty()) throw std::runtime_error(problem);
  vel::DistributedSettings settings = SessionSettings(iOptions, iOptions.session);
  const vel::Invite invite = ObserverInvite(iOptions, iIn);
  if (const std::string problem = vel::SessionIdProblem(invite.session); !problem.empty())
    throw std::runtime_error("the invite's session: " + problem);
  settings.session = invite.session;
  settings.secret = invite.secret;
  settings.leaderKey = invite.leaderKey;
  if (!iOptions.ephemeral && !iOptions.name.empty()) {
    oIdentity.emplace(invite.session, iOptions.name);
    settings.identity = oIdentity->Key();
    settings.incarnation = oIdentity->Incarnation();
  }
  return settings;
}

}  // namespace coreview
