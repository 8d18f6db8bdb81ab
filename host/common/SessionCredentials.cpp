#include "SessionCredentials.h"

#include <stdexcept>

#include "FileMessages.h"
#include "Invites.h"

namespace coreview {

vel::DistributedSettings LeaderSettings(const Options& iOptions, const std::string& iSession,
                                        vel::Invite& oInvite) {
  vel::DistributedSettings settings = SessionSettings(iOptions, iSession);
  oInvite = LeaderInvite(iOptions, iSession);
  settings.secret = oInvite.secret;
  return settings;
}

void ShowInvite(const Options& iOptions, const vel::Invite& iInvite, const std::string& iProgram,
                std::ostream& oOut) {
  if (!iOptions.invite.empty()) {
    oOut << iProgram << ": the observers' invite is in " << ShownFileName(iOptions.invite)
         << " (only its owner may read it; hand it over privately)" << std::endl;
    return;
  }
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
  if (!iOptions.ephemeral && !iOptions.name.empty()) {
    oIdentity.emplace(invite.session, iOptions.name);
    settings.identity = oIdentity->Key();
  }
  return settings;
}

}  // namespace coreview
