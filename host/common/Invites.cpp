#include "Invites.h"

#include <filesystem>

#include "SecretFiles.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

vel::Expected<vel::Invite> Parsed(std::string_view iText, const std::string& iSource,
                                  const std::string& iSession) {
  vel::Expected<vel::Invite> invite = vel::ParseInvite(iText);
  if (!invite) return vel::Status::Failed(iSource + ": " + invite.GetStatus().Why());
  if (!iSession.empty() && invite->session != iSession)
    return vel::Status::Failed(iSource + " is the invite of session " +
                               vel::Quoted(invite->session) + ", not " + vel::Quoted(iSession));
  return invite;
}

// The invite of the file the options name.
vel::Expected<vel::Invite> FromFile(const Options& iOptions, const std::string& iSession) {
  const vel::Expected<vel::SecretText> text = ReadSecretFile(iOptions.invite, "invite");
  if (!text) return text.GetStatus();
  return Parsed(*text, "the invite file " + vel::ShortText(iOptions.invite), iSession);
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

vel::Expected<vel::Invite> LeaderInvite(const Options& iOptions, const std::string& iSession) {
  std::error_code error;
  if (!iOptions.invite.empty() && std::filesystem::exists(iOptions.invite, error))
    return FromFile(iOptions, iSession);
  vel::Expected<vel::SessionSecret> secret = vel::SessionSecret::Generate();
  if (!secret) return secret.GetStatus();
  vel::Invite invite{iSession, *secret};
  if (!iOptions.invite.empty())
    if (vel::Status written =
            WritePrivateFile(iOptions.invite, vel::InviteText(invite) + "\n", "invite");
        !written)
      return written;
  return invite;
}

vel::Expected<vel::Invite> ObserverInvite(const Options& iOptions, int iInput) {
  if (iOptions.invite.empty())
    return vel::Status::Failed(
        "an observer takes part with the leader's invite: --invite FILE (- for standard input), "
        "which 'coreview lead' writes or prints");
  if (iOptions.invite != "-") return FromFile(iOptions, iOptions.session);
  return Parsed(ReadSecretLine(iInput), "the invite on standard input", iOptions.session);
}

}  // namespace coreview
