#include "Invites.h"

#include <unistd.h>

#include <filesystem>

#include "HiddenLine.h"
#include "SecretFiles.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

// iEarlier: what to do with an invite of the version before.
vel::Expected<vel::Invite> Parsed(std::string_view iText, const std::string& iSource,
                                  const std::string& iSession, const std::string& iEarlier) {
  vel::Expected<vel::Invite> invite = vel::ParseInvite(iText);
  if (!invite && invite.GetStatus().Why() == vel::kEarlierInvite)
    return vel::Status::Failed(iSource + ": " + invite.GetStatus().Why() + ": " + iEarlier);
  if (!invite) return vel::Status::Failed(iSource + ": " + invite.GetStatus().Why());
  if (!iSession.empty() && invite->session != iSession)
    return vel::Status::Failed(iSource + " is the invite of session " +
                               vel::Quoted(invite->session) + ", not " + vel::Quoted(iSession));
  return invite;
}

// The invite of the file the options name.
vel::Expected<vel::Invite> FromFile(const Options& iOptions, const std::string& iSession,
                                    const std::string& iEarlier) {
  const vel::Expected<vel::SecretText> text = ReadSecretFile(iOptions.invite, "invite");
  if (!text) return text.GetStatus();
  return Parsed(std::string_view(text->data(), text->size()),
                "the invite file " + vel::ShortText(iOptions.invite), iSession, iEarlier);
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

vel::Expected<vel::Invite> LeaderInvite(const Options& iOptions, const std::string& iSession,
                                        std::unique_ptr<LeaderKeyFile>& oKey) {
  const std::string source = "the invite file " + vel::ShortText(iOptions.invite);
  std::error_code error;
  if (!iOptions.invite.empty() && std::filesystem::exists(iOptions.invite, error)) {
    vel::Expected<vel::Invite> invite =
        FromFile(iOptions, iSession,
                 "remove it and start the leader again, which makes a new one for the observers");
    if (!invite) return invite;
    vel::Expected<std::unique_ptr<LeaderKeyFile>> key =
        LeaderKeyFile::Open(iSession, invite->leaderKey, source);
    if (!key) return key.GetStatus();
    oKey = std::move(*key);
    return invite;
  }
  vel::Expected<vel::SessionSecret> secret = vel::SessionSecret::Generate();
  if (!secret) return secret.GetStatus();
  if (iOptions.invite.empty()) return vel::Invite{iSession, *secret, {}};
  vel::Expected<std::unique_ptr<LeaderKeyFile>> key =
      LeaderKeyFile::Open(iSession, std::nullopt, source);
  if (!key) return key.GetStatus();
  oKey = std::move(*key);
  vel::Invite invite{iSession, *secret, oKey->Key().Public()};
  if (vel::Status written = WritePrivateFile(iOptions.invite, vel::InviteText(invite) + "\n");
      !written)
    return written;
  return invite;
}

vel::Expected<vel::Invite> ObserverInvite(const Options& iOptions, int iInput) {
  if (iOptions.invite.empty())
    return vel::Status::Failed(
        "an observer takes part with the leader's invite: --invite FILE (- for standard input), "
        "which 'coreview lead' writes or prints");
  if (iOptions.invite != "-") return FromFile(iOptions, iOptions.session, kAskForANewInvite);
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
