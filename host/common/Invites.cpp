#include "Invites.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "HiddenLine.h"
#include "SecretFiles.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

// iEarlier: what to do with an invite of the version before.
vel::Invite Parsed(std::string_view iText, const std::string& iSource, const std::string& iSession,
                   const std::string& iEarlier) {
  vel::Expected<vel::Invite> invite = vel::ParseInvite(iText);
  if (!invite && invite.GetStatus().Why() == vel::kEarlierInvite)
    throw std::runtime_error(iSource + ": " + invite.GetStatus().Why() + ": " + iEarlier);
  if (!invite) throw std::runtime_error(iSource + ": " + invite.GetStatus().Why());
  if (!iSession.empty() && invite->session != iSession)
    throw std::runtime_error(iSource + " is the invite of session " + vel::Quoted(invite->session) +
                             ", not " + vel::Quoted(iSession));
  return *invite;
}

constexpr const char* kAskForANewInvite = "ask the leader for a new one";

}  // namespace

void AddInviteOption(CLI::App& ioCommand, Options& oOptions, bool iLeader) {
  ioCommand
      .add_option("--invite", oOptions.invite,
                  iLeader ? "Write the observers' invite to FILE (only its owner may read it), "
                            "or read it again from FILE when it is there"
                          : "Take part with the leader's invite from FILE (- for standard input)")
      ->type_name("FILE");
}

vel::Invite LeaderInvite(const Options& iOptions, const std::string& iSession,
                         std::optional<LeaderKeyFile>& oKey) {
  const std::string source = "the invite file " + vel::ShortText(iOptions.invite);
  std::error_code error;
  if (!iOptions.invite.empty() && std::filesystem::exists(iOptions.invite, error)) {
    vel::Invite invite = Parsed(ReadSecretFile(iOptions.invite, "invite"), source, iSession,
                                "remove it and start the leader again, which makes a new one for "
                                "the observers");
    oKey.emplace(iSession, invite.leaderKey, source);
    return invite;
  }
  if (iOptions.invite.empty()) return {iSession, vel::SessionSecret::Generate(), {}};
  oKey.emplace(iSession, std::nullopt, source);
  vel::Invite invite{iSession, vel::SessionSecret::Generate(), oKey->Key().Public()};
  WritePrivateFile(iOptions.invite, vel::InviteText(invite) + "\n");
  return invite;
}

vel::Invite ObserverInvite(const Options& iOptions, int iInput) {
  if (iOptions.invite.empty())
    throw std::runtime_error(
        "an observer takes part with the leader's invite: --invite FILE (- for standard input), "
        "which 'coreview lead' writes or prints");
  if (iOptions.invite != "-")
    return Parsed(ReadSecretFile(iOptions.invite, "invite"),
                  "the invite file " + vel::ShortText(iOptions.invite), iOptions.session,
                  kAskForANewInvite);
  // Pasted at a terminal, it is not shown.
  if (isatty(iInput) != 0) {
    const HiddenTyping hidden(iInput, "The leader's invite (not shown): ");
    const vel::SecretText typed = ReadSecretLine(iInput);
    return Parsed(std::string_view(typed.data(), typed.size()), "the invite typed",
                  iOptions.session, kAskForANewInvite);
  }
  const vel::SecretText text = ReadSecretLine(iInput);
  return Parsed(std::string_view(text.data(), text.size()), "the invite on standard input",
                iOptions.session, kAskForANewInvite);
}

}  // namespace coreview
