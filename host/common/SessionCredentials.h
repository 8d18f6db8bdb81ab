// What the leader and an observer between processes take part with, alike in
// every program that has them: the settings of their options, the session's
// secret from the invite, and a named observer's key, kept so that it can
// take its place back when it starts again.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "IdentityFile.h"
#include "Options.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/Invite.h"

namespace coreview {

struct LeaderCredentials {
  vel::DistributedSettings settings;  // with the invite's secret
  vel::Invite invite;
};
// The leader's settings for iSession, with the secret of its invite: read
// again from --invite FILE, else made (and written to FILE when one is named).
vel::Expected<LeaderCredentials> LeaderSettings(const Options& iOptions,
                                                const std::string& iSession);
// Where no --invite file holds it, the invite goes to oOut, this once.
void ShowInvite(const Options& iOptions, const vel::Invite& iInvite, std::ostream& oOut);

struct ObserverCredentials {
  vel::DistributedSettings settings;  // with the invite's secret, and the identity's key
  // A named observer's, unless ephemeral: it must last as long as the
  // observer takes part.
  std::unique_ptr<IdentityFile> identity;
};
// An observer's settings: the session id and name of the command line
// checked before its invite is read (iIn for --invite -).
vel::Expected<ObserverCredentials> ObserverSettings(const Options& iOptions, std::istream& iIn);

}  // namespace coreview
