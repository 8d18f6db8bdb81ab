#include "SessionCredentials.h"

#include "Invites.h"

namespace coreview {

vel::Expected<LeaderCredentials> LeaderSettings(const Options& iOptions,
                                                const std::string& iSession) {
  vel::Expected<vel::DistributedSettings> settings = SessionSettings(iOptions, iSession);
  if (!settings) return settings.GetStatus();
  vel::Expected<vel::Invite> invite = LeaderInvite(iOptions, iSession);
  if (!invite) return invite.GetStatus();
  settings->secret = invite->secret;
  return LeaderCredentials{std::move(*settings), std::move(*invite)};
}

void ShowInvite(const Options& iOptions, const vel::Invite& iInvite, std::ostream& oOut) {
  if (!iOptions.invite.empty()) return;
  oOut << "the observers' invite (hand it over privately; it is not shown again):\n"
       << vel::InviteText(iInvite) << std::endl;
}

vel::Expected<ObserverCredentials> ObserverSettings(const Options& iOptions, std::istream& iIn) {
  for (const std::string& problem :
       {iOptions.session.empty() ? "" : vel::SessionIdProblem(iOptions.session),
        iOptions.name.empty() ? "" : vel::ParticipantNameProblem(iOptions.name)})
    if (!problem.empty()) return vel::Status::BadInput(problem);
  ObserverCredentials credentials;
  vel::Expected<vel::DistributedSettings> settings = SessionSettings(iOptions, iOptions.session);
  if (!settings) return settings.GetStatus();
  credentials.settings = std::move(*settings);
  const vel::Expected<vel::Invite> invite = ObserverInvite(iOptions, iIn);
  if (!invite) return invite.GetStatus();
  if (const std::string problem = vel::SessionIdProblem(invite->session); !problem.empty())
    return vel::Status::BadInput("the invite's session: " + problem);
  credentials.settings.session = invite->session;
  credentials.settings.secret = invite->secret;
  if (!iOptions.ephemeral && !iOptions.name.empty()) {
    vel::Expected<std::unique_ptr<IdentityFile>> identity =
        IdentityFile::Open(invite->session, iOptions.name);
    if (!identity) return identity.GetStatus();
    credentials.identity = std::move(*identity);
    credentials.settings.identity = credentials.identity->Key();
  }
  return credentials;
}

}  // namespace coreview
