#include "SessionCredentials.h"

#include "FileMessages.h"
#include "Invites.h"
#include "SecretFiles.h"

namespace coreview {

vel::Expected<LeaderCredentials> LeaderSettings(const Options& iOptions,
                                                const std::string& iSession) {
  vel::Expected<vel::DistributedSettings> settings = SessionSettings(iOptions, iSession);
  if (!settings) return settings.GetStatus();
  std::unique_ptr<LeaderKeyFile> key;
  vel::Expected<vel::Invite> invite = LeaderInvite(iOptions, iSession, key);
  if (!invite) return invite.GetStatus();
  vel::Expected<vel::SigningKey> signing =
      key ? vel::Expected(key->Key()) : vel::SigningKey::Generate();
  if (!signing) return signing.GetStatus();
  settings->secret = invite->secret;
  settings->signing = *signing;
  settings->epoch = key ? key->Epoch() : 1;
  invite->leaderKey = signing->Public();
  return LeaderCredentials{std::move(*settings), std::move(*invite), std::move(key)};
}

std::shared_ptr<WebModels> WebModelsFor(const Options& iOptions, const vel::Invite& iInvite) {
  if (iOptions.webModels.empty()) return nullptr;
  return std::make_shared<WebModels>(iOptions.webModels, iInvite.secret, iInvite.session);
}

vel::SecretText WebLink(const Options& iOptions, const vel::Invite& iInvite) {
  // The fragment, which browsers never send to the web server. It holds the
  // invite: made in secret memory, as the invite's text is.
  vel::SecretText link;
  link.reserve(256);
  const auto encoded = [&link](std::string_view iText) {
    for (const char c : iText) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
      if (plain) {
        link += c;
      } else {
        constexpr char kHex[] = "0123456789ABCDEF";
        link += '%';
        link += kHex[static_cast<unsigned char>(c) >> 4];
        link += kHex[static_cast<unsigned char>(c) & 15];
      }
    }
  };
  const std::string page =
      iOptions.webPage.empty() ? std::string(kDefaultWebPage) : iOptions.webPage;
  link += page.substr(0, page.find('#'));
  link += "#invite=";
  const vel::SecretText invite = vel::InviteText(iInvite);
  encoded(std::string_view(invite.data(), invite.size()));
  link += "&nats=";
  encoded(iOptions.websocket);
  // The page takes the session's timings from the leader's, as observers
  // given the same --timeout do.
  if (!iOptions.timeout.empty()) {
    link += "&timeout=";
    encoded(iOptions.timeout);
  }
  return link;
}

vel::Status ShowInvite(const Options& iOptions, const vel::Invite& iInvite,
                       const std::string& iProgram, std::ostream& oOut) {
  if (iOptions.invite.empty())
    oOut << "the observers' invite (hand it over privately; it is not shown again):\n"
         << vel::InviteText(iInvite) << std::endl;
  else
    oOut << iProgram << ": the observers' invite is in " << ShownFileName(iOptions.invite)
         << " (only its owner may read it; hand it over privately)" << std::endl;
  if (iOptions.websocket.empty()) return vel::Status();
  if (!iOptions.webLink.empty()) {
    vel::SecretText link = WebLink(iOptions, iInvite);
    link += '\n';
    return WritePrivateFile(iOptions.webLink, std::string_view(link.data(), link.size()));
  }
  if (!iOptions.invite.empty()) {
    oOut << "coreview-web's link holds the invite: --web-link FILE writes it for browsers"
         << std::endl;
    return vel::Status();
  }
  oOut << "the link for browsers (a secret like the invite: hand it over privately; it is not "
          "shown again):\n"
       << WebLink(iOptions, iInvite) << std::endl;
  return vel::Status();
}

vel::Expected<ObserverCredentials> ObserverSettings(const Options& iOptions, int iInput) {
  for (const std::string& problem :
       {iOptions.session.empty() ? "" : vel::SessionIdProblem(iOptions.session),
        iOptions.name.empty() ? "" : vel::ParticipantNameProblem(iOptions.name)})
    if (!problem.empty()) return vel::Status::BadInput(problem);
  ObserverCredentials credentials;
  vel::Expected<vel::DistributedSettings> settings = SessionSettings(iOptions, iOptions.session);
  if (!settings) return settings.GetStatus();
  credentials.settings = std::move(*settings);
  const vel::Expected<vel::Invite> invite = ObserverInvite(iOptions, iInput);
  if (!invite) return invite.GetStatus();
  if (const std::string problem = vel::SessionIdProblem(invite->session); !problem.empty())
    return vel::Status::BadInput("the invite's session: " + problem);
  credentials.settings.session = invite->session;
  credentials.settings.secret = invite->secret;
  credentials.settings.leaderKey = invite->leaderKey;
  if (!iOptions.ephemeral && !iOptions.name.empty()) {
    vel::Expected<std::unique_ptr<IdentityFile>> identity =
        IdentityFile::Open(invite->session, iOptions.name);
    if (!identity) return identity.GetStatus();
    credentials.identity = std::move(*identity);
    credentials.settings.identity = credentials.identity->Key();
    credentials.settings.incarnation = credentials.identity->Incarnation();
  }
  return credentials;
}

}  // namespace coreview
