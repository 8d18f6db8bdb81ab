#include "SessionCredentials.h"

#include <stdexcept>

#include "Invites.h"
#include "SecretFiles.h"

namespace coreview {

vel::DistributedSettings LeaderSettings(const Options& iOptions, const std::string& iSession,
                                        vel::Invite& oInvite) {
  vel::DistributedSettings settings = SessionSettings(iOptions, iSession);
  oInvite = LeaderInvite(iOptions, iSession);
  settings.secret = oInvite.secret;
  return settings;
}

std::shared_ptr<WebModels> WebModelsFor(const Options& iOptions, const vel::Invite& iInvite) {
  if (iOptions.webModels.empty()) return nullptr;
  return std::make_shared<WebModels>(iOptions.webModels, iInvite.secret, iInvite.session);
}

std::string WebLink(const Options& iOptions, const vel::Invite& iInvite) {
  // The fragment, which browsers never send to the web server.
  const auto encoded = [](const std::string& iText) {
    std::string out;
    for (const char c : iText) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
      if (plain) {
        out += c;
      } else {
        constexpr char kHex[] = "0123456789ABCDEF";
        out += '%';
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 15];
      }
    }
    return out;
  };
  const std::string page =
      iOptions.webPage.empty() ? std::string(kDefaultWebPage) : iOptions.webPage;
  return page.substr(0, page.find('#')) + "#invite=" + encoded(vel::InviteText(iInvite)) +
         "&nats=" + encoded(iOptions.websocket);
}

void ShowInvite(const Options& iOptions, const vel::Invite& iInvite, std::ostream& oOut) {
  if (iOptions.invite.empty())
    oOut << "the observers' invite (hand it over privately; it is not shown again):\n"
         << vel::InviteText(iInvite) << std::endl;
  if (iOptions.websocket.empty()) return;
  if (!iOptions.webLink.empty()) {
    WritePrivateFile(iOptions.webLink, WebLink(iOptions, iInvite) + "\n", "link");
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
