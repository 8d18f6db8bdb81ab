#include "Invites.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "HiddenLine.h"
#include "SecretFiles.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

vel::Invite Parsed(std::string_view iText, const std::string& iSource,
                   const std::string& iSession) {
  vel::Expected<vel::Invite> invite = vel::ParseInvite(iText);
  if (!invite) throw std::runtime_error(iSource + ": " + invite.GetStatus().Why());
  if (!iSession.empty() && invite->session != iSession)
    throw std::runtime_error(iSource + " is the invite of session " + vel::Quoted(invite->session) +
                             ", not " + vel::Quoted(iSession));
  return *invite;
}

}  // namespace

void AddInviteOption(CLI::App& ioCommand, Options& oOptions, bool iLeader) {
  ioCommand
      .add_option("--invite", oOptions.invite,
                  iLeader ? "Write the observers' invite to FILE (only its owner may read it), "
                            "or read it again from FILE when it is there"
                          : "Take part with the leader's invite from FILE (- for standard input)")
      ->type_name("FILE");
}

vel::Invite LeaderInvite(const Options& iOptions, const std::string& iSession) {
  std::error_code error;
  if (!iOptions.invite.empty() && std::filesystem::exists(iOptions.invite, error))
    return Parsed(ReadSecretFile(iOptions.invite, "invite"),
                  "the invite file " + vel::ShortText(iOptions.invite), iSession);
  vel::Invite invite{iSession, vel::SessionSecret::Generate()};
  if (!iOptions.invite.empty()) WritePrivateFile(iOptions.invite, vel::InviteText(invite) + "\n");
  return invite;
}

vel::Invite ObserverInvite(const Options& iOptions, int iInput) {
  if (iOptions.invite.empty())
    throw std::runtime_error(
        "an observer takes part with the leader's invite: --invite FILE (- for standard input), "
        "which 'coreview lead' writes or prints");
  if (iOptions.invite != "-")
    return Parsed(ReadSecretFile(iOptions.invite, "invite"),
                  "the invite file " + vel::ShortText(iOptions.invite), iOptions.session);
  // Pasted at a terminal, it is not shown.
  if (isatty(iInput) != 0) {
    const HiddenTyping hidden(iInput, "The leader's invite (not shown): ");
    return Parsed(ReadSecretLine(iInput), "the invite typed", iOptions.session);
  }
  return Parsed(ReadSecretLine(iInput), "the invite on standard input", iOptions.session);
}

}  // namespace coreview
