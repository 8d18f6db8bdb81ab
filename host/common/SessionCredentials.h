// What the leader and an observer between processes take part with, alike in
// every program that has them: the settings of their options, the session's
// secret from the invite, and a named observer's key, kept so that it can
// take its place back when it starts again.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "IdentityFile.h"
#include "LeaderKeyFile.h"
#include "Options.h"
#include "WebModels.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/Invite.h"

namespace coreview {

struct LeaderCredentials {
  vel::DistributedSettings settings;  // with the invite's secret and the leader's signing key
  vel::Invite invite;
  // The key kept for an invite file: it must last as long as the leader
  // leads. Without an invite file the key is this process's own.
  std::unique_ptr<LeaderKeyFile> key;
};
// The leader's settings for iSession, with the secret of its invite: read
// again from --invite FILE, else made (and written to FILE when one is named),
// and the leader's signing key.
vel::Expected<LeaderCredentials> LeaderSettings(const Options& iOptions,
                                                const std::string& iSession);
// Where no --invite file holds it, the invite goes to oOut, this once; else
// oOut is told which file holds it, as iProgram tells it. With a WebSocket
// listener, the link for browsers too (or to its --web-link file, which may
// fail to be written).
vel::Status ShowInvite(const Options& iOptions, const vel::Invite& iInvite,
                       const std::string& iProgram, std::ostream& oOut);
// Where the leader stores models for browsers (--web-models), or null.
std::shared_ptr<WebModels> WebModelsFor(const Options& iOptions, const vel::Invite& iInvite);
// The link that opens coreview-web as an observer of the session:
// PAGE#invite=INVITE&nats=WEBSOCKET, and &timeout=TIMEOUT when --timeout is given, the
// fragment percent-encoded.
vel::SecretText WebLink(const Options& iOptions, const vel::Invite& iInvite);

struct ObserverCredentials {
  vel::DistributedSettings settings;  // with the invite's secret, and the identity's key
  // A named observer's, unless ephemeral: it must last as long as the
  // observer takes part.
  std::unique_ptr<IdentityFile> identity;
};
// An observer's settings: the session id and name of the command line
// checked before its invite is read (from input iInput for --invite -).
vel::Expected<ObserverCredentials> ObserverSettings(const Options& iOptions, int iInput);

}  // namespace coreview
