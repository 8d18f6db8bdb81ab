#include "SessionCredentials.h"

#include <stdexcept>

#include "FileMessages.h"
#include "Invites.h"
#include "SecretFiles.h"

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

void ShowInvite(const Options& iOptions, const vel::Invite& iInvite, const std::string& iProgram,
                std::ostream& oOut) {
  if (iOptions.invite.empty())
    oOut << "the observers' invite (hand it over privately; it is not shown again):\n"
         << vel::InviteText(iInvite) << std::endl;
  else
    oOut << iProgram << ": the observers' invite is in " << ShownFileName(iOptions.invite)
         << " (only its owner may read it; hand it over privately)" << std::endl;
  if (iOptions.websocket.empty()) return;
  if (!iOptions.webLink.empty()) {
    vel::SecretText link = WebLink(iOptions, iInvite);
    link += '\n';
    WritePrivateFile(iOptions.webLink, std::string_view(link.data(), link.size()));
    return;
  }
  if (!iOptions.invite.empty()) {
    oOut << "coreview-web's link holds the invite: --web-link FILE writes it for browsers"
         << std::endl;
    return;
  }
  oOut << "the link for browsers (a secret like the invite: hand it over privately; it is not "
          "shown again):\n"
       << WebLink(iOptions, iInvite) << std::endl;
}

vel::DistributedSettings ObserverSettings(const Options& iOptions, int iInput,
                                          std::optional<IdentityFile>& oIdentity) {
  for (const std::string& problem :
       {iOptions.session.empty() ? "" : vel::SessionIdProblem(iOptions.session),
        iOptions.name.empty() ? "" : vel::ParticipantNameProblem(iOptions.name)})
    if (!problem.empty()) throw std::runtime_error(problem);
  vel::DistributedSettings settings = SessionSettings(iOptions, iOptions.session);
  const vel::Invite invite = ObserverInvite(iOptions, iInput);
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
