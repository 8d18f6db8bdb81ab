#include "vel/nats/NatsClient.h"

#include <nats/nats.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace vel {

namespace {

std::string WithoutUserInformation(std::string_view iUrl) {
  const auto scheme = iUrl.find("://");
  const auto start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto at = iUrl.find('@', start);
  const auto slash = iUrl.find('/', start);
  if (at == std::string_view::npos || (slash != std::string_view::npos && at > slash))
    return std::string(iUrl);
  return std::string(iUrl.substr(0, start)) + std::string(iUrl.substr(at + 1));
}

std::string_view Trimmed(std::string_view iText) {
  const std::size_t first = iText.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return iText.substr(first, iText.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::string> SplitUrls(std::string_view iUrls) {
  std::vector<std::string> urls;
  for (std::size_t at = 0;;) {
    const std::size_t comma = iUrls.find(',', at);
    urls.emplace_back(
        Trimmed(iUrls.substr(at, comma == std::string_view::npos ? comma : comma - at)));
    if (comma == std::string_view::npos) return urls;
    at = comma + 1;
  }
}

std::string PrintableUrl(std::string_view iUrl) {
  std::string printable;
  for (const std::string& url : SplitUrls(iUrl))
    printable.append(printable.empty() ? "" : ",").append(WithoutUserInformation(url));
  return printable;
}

struct NatsClient::State {
  // Null once the client is going: the run loop may go right after it, while
  // a thread of the library is still in a callback.
  RunLoop* runLoop = nullptr;
  std::mutex runLoopMutex;
  std::string user;  // for the server's refusals
  InputBound input;
  std::string refusal;
  natsConnection* connection = nullptr;
  std::vector<natsSubscription*> subscriptions;
  std::vector<Handler> handlers;  // by subscription
  EventHandler events;
  std::vector<std::uintptr_t> keys;  // this client's entries in the registry
  std::atomic<int> reconnectAttempts{0};

  // What the library's threads hand over, in arrival order, for the run loop
  // to take in one go: messages, at most `room` of them in count and bytes
  // (the library holds the rest of the input bound), and the connection's
  // events. Under inputMutex, with whether a task that takes them is posted,
  // the threads waiting for room and whether the client is going.
  struct Arrival {
    std::function<void(State&)> event;  // else a message for handlers[handler]
    std::size_t handler = 0;
    std::string subject = {};
    std::string data = {};
  };
  InputBound room;
  std::mutex inputMutex;
  std::condition_variable inputRoom;
  std::vector<Arrival> inbox;
  std::size_t inboxMessages = 0;
  std::size_t inboxBytes = 0;
  bool taking = false;
  int waitingForRoom = 0;
  bool going = false;
  // On the run loop: what it took last (its room kept for the next time), and
  // whether the client has gone.
  std::vector<Arrival> taken;
  std::atomic<bool> gone = false;
};

namespace {

// The library's threads reach a client only through this registry, by key:
// once the client is gone its keys lead nowhere, whatever the library still
// delivers.
struct Target {
  std::weak_ptr<NatsClient::State> state;
  std::size_t handler;  // subscriptions only
};

std::mutex registryMutex;
std::map<std::uintptr_t, Target> registry;
std::uintptr_t nextKey = 1;

void* Register(const std::shared_ptr<NatsClient::State>& iState, std::size_t iHandler) {
  std::lock_guard lock(registryMutex);
  const std::uintptr_t key = nextKey++;
  registry.emplace(key, Target{iState, iHandler});
  iState->keys.push_back(key);
  return reinterpret_cast<void*>(key);
}

bool Find(void* iClosure, Target& oTarget) {
  std::lock_guard lock(registryMutex);
  auto it = registry.find(reinterpret_cast<std::uintptr_t>(iClosure));
  if (it == registry.end()) return false;
  oTarget = it->second;
  return true;
}

using Arrival = NatsClient::State::Arrival;

// On the run loop: everything handed over so far, in order, unless the
// client goes meanwhile (a handler may end it).
void Take(NatsClient::State& ioState) {
  std::vector<Arrival>& taken = ioState.taken;
  taken.clear();
  {
    std::lock_guard lock(ioState.inputMutex);
    taken.swap(ioState.inbox);
    ioState.inboxMessages = 0;
    ioState.inboxBytes = 0;
    ioState.taking = false;
    if (ioState.waitingForRoom > 0) ioState.inputRoom.notify_all();
  }
  for (Arrival& arrival : taken) {
    if (ioState.gone) return;
    if (arrival.event)
      arrival.event(ioState);
    else if (arrival.handler < ioState.handlers.size() && ioState.handlers[arrival.handler])
      ioState.handlers[arrival.handler](arrival.subject, arrival.data);
  }
  taken.clear();
}

// From a library's thread: the arrival, for the run loop to take. A message
// of iBytes waits for room first, so that what comes meanwhile waits in the
// library, under its limits.
void Hand(const std::shared_ptr<NatsClient::State>& iState, Arrival iArrival,
          std::optional<std::size_t> iBytes) {
  NatsClient::State& state = *iState;
  {
    std::unique_lock lock(state.inputMutex);
    const auto room = [&] {
      return state.going || state.inboxMessages == 0 ||
             (state.inboxMessages < state.room.messages &&
              state.inboxBytes + *iBytes <= state.room.bytes);
    };
    if (iBytes && !room()) {
      ++state.waitingForRoom;
      state.inputRoom.wait(lock, room);
      --state.waitingForRoom;
    }
    if (state.going) return;
    if (iBytes) {
      ++state.inboxMessages;
      state.inboxBytes += *iBytes;
    }
    state.inbox.push_back(std::move(iArrival));
    if (std::exchange(state.taking, true)) return;
  }
  // Posted under the client's lock: once the client is gone none posts.
  std::lock_guard lock(state.runLoopMutex);
  if (!state.runLoop) return;
  state.runLoop->Post([weak = std::weak_ptr(iState)] {
    if (auto alive = weak.lock()) Take(*alive);
  });
}

// An event of the connection, for the run loop.
void HandEvent(void* iClosure, std::function<void(NatsClient::State&)> iEvent) {
  Target target;
  if (!Find(iClosure, target)) return;
  if (const auto state = target.state.lock()) Hand(state, Arrival{std::move(iEvent)}, std::nullopt);
}

void PostEvent(void* iClosure, NatsEvent iEvent) {
  HandEvent(iClosure, [iEvent](NatsClient::State& iState) {
    if (iState.events) iState.events(iEvent);
  });
}

void OnMessage(natsConnection*, natsSubscription*, natsMsg* iMessage, void* iClosure) {
  Target target;
  if (Find(iClosure, target))
    if (const auto state = target.state.lock()) {
      const auto bytes = static_cast<std::size_t>(natsMsg_GetDataLength(iMessage));
      Hand(state,
           Arrival{{},
                   target.handler,
                   natsMsg_GetSubject(iMessage),
                   std::string(natsMsg_GetData(iMessage), bytes)},
           bytes);
    }
  natsMsg_Destroy(iMessage);
}

void OnDisconnected(natsConnection*, void* iClosure) {
  PostEvent(iClosure, NatsEvent::Disconnected);
}
void OnReconnected(natsConnection*, void* iClosure) {
  Target target;
  if (Find(iClosure, target))
    if (auto state = target.state.lock()) state->reconnectAttempts = 0;
  PostEvent(iClosure, NatsEvent::Reconnected);
}
// After each round through the servers: counted for the person waiting, and
// the next round soon, a little apart from every other participant's.
std::int64_t OnReconnectRound(natsConnection*, int iAttempts, void* iClosure) {
  Target target;
  if (Find(iClosure, target))
    if (auto state = target.state.lock()) state->reconnectAttempts = iAttempts;
  thread_local std::minstd_rand jitter(std::random_device{}());
  return 100 + static_cast<std::int64_t>(jitter() % 50);
}
// "Permissions Violation for Publish to "SUBJECT"" as a line that names the
// user refused and what it was refused.
std::string RefusalLine(const std::string& iUser, std::string_view iText) {
  std::string what = "this";
  if (iText.find("Publish to") != std::string_view::npos) what = "publishing on";
  if (iText.find("Subscription to") != std::string_view::npos) what = "subscribing to";
  std::string subject;
  if (const auto open = iText.find('"'); open != std::string_view::npos)
    subject = std::string(iText.substr(open + 1, iText.find('"', open + 1) - open - 1));
  const std::string who = iUser.empty() ? "this connection" : "user '" + iUser + "'";
  return "the NATS server refused " + who + " " + what + " " + subject +
         " (a permissions violation: see the server's permissions for this session)";
}

std::string LastRefusal(natsConnection* iConnection, const std::string& iUser) {
  const char* text = nullptr;
  if (natsConnection_GetLastError(iConnection, &text) != NATS_NOT_PERMITTED || !text) return "";
  return RefusalLine(iUser, text);
}

void OnError(natsConnection*, natsSubscription*, natsStatus iStatus, void* iClosure) {
  if (iStatus != NATS_NOT_PERMITTED) {
    PostEvent(iClosure, iStatus == NATS_SLOW_CONSUMER ? NatsEvent::SlowConsumer : NatsEvent::Error);
    return;
  }
  // The library's reader writes the text of its last error while this thread
  // would read it: the run loop reads it, once the reader is done with it.
  HandEvent(iClosure, [](NatsClient::State& iState) {
    if (std::string refusal = LastRefusal(iState.connection, iState.user); !refusal.empty())
      iState.refusal = std::move(refusal);
    if (iState.events) iState.events(NatsEvent::NotPermitted);
  });
}

// The first server of the list as the address that nats-server listens on.
std::string StartHint(std::string_view iUrl) {
  std::string address = WithoutUserInformation(SplitUrls(iUrl).front());
  if (const auto scheme = address.find("://"); scheme != std::string::npos)
    address.erase(0, scheme + 3);
  std::string host = "127.0.0.1";
  std::string port = "4222";
  if (const auto colon = address.rfind(':'); colon != std::string::npos) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  } else if (!address.empty()) {
    host = address;
  }
  return "nats-server -a " + host + " -p " + port;
}

// Whether a URL of the list is tls://: then every server is asked for TLS.
bool NamesTls(std::string_view iUrls) {
  const std::vector<std::string> urls = SplitUrls(iUrls);
  return std::any_of(urls.begin(), urls.end(),
                     [](const std::string& iUrl) { return iUrl.rfind("tls://", 0) == 0; });
}

// The URLs of a list as tls:// URLs, without user information.
std::string AsTls(std::string_view iUrls) {
  std::string urls;
  for (const std::string& url : SplitUrls(iUrls)) {
    std::string address = WithoutUserInformation(url);
    if (const auto scheme = address.find("://"); scheme != std::string::npos)
      address.erase(0, scheme + 3);
    urls.append(urls.empty() ? "" : ",").append("tls://").append(address);
  }
  return urls;
}

bool WantsTls(const NatsSettings& iSettings) {
  return NamesTls(iSettings.url) || !iSettings.caFile.empty() || !iSettings.certificateFile.empty();
}

// The host of "scheme://[user@]host:port" (the first of a list), for messages.
std::string HostOf(std::string_view iUrl) {
  std::string address = WithoutUserInformation(SplitUrls(iUrl).front());
  if (const auto scheme = address.find("://"); scheme != std::string::npos)
    address.erase(0, scheme + 3);
  if (const auto colon = address.rfind(':'); colon != std::string::npos) address.erase(colon);
  return address;
}

// Why TLS failed, in the words of what to do about it, from the library's
// last error ("SSL handshake error: CODE:reason...") and what was configured.
std::string TlsCause(natsStatus iStatus, const NatsSettings& iSettings) {
  natsStatus last = NATS_OK;
  const char* text = nats_GetLastError(&last);
  const std::string_view error = text ? text : "";
  if (iStatus == NATS_SECURE_CONNECTION_WANTED)
    return "the server offers no TLS, which " +
           std::string(NamesTls(iSettings.url) ? "tls:// asks" : "the TLS options ask") + " for";
  if (iStatus == NATS_SECURE_CONNECTION_REQUIRED)
    return "the server asks for TLS: use a tls:// URL, or --tls-ca";
  if (iStatus == NATS_SSL_ERROR) {
    const auto at = error.find("handshake error: ");
    if (at != std::string_view::npos) {
      const int code = std::atoi(std::string(error.substr(at + 17)).c_str());
      switch (code) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
          return "TLS: the server's certificate has expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return "TLS: the server's certificate is not valid yet";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          return "TLS: the server's certificate is not for " + HostOf(iSettings.url) +
                 " (a hostname mismatch)";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
          return "TLS: the server's certificate is signed by an unknown CA" +
                 std::string(iSettings.caFile.empty() ? " (name the CA with --tls-ca)"
                                                      : " (not the one --tls-ca names)");
        default:
          break;
      }
    }
    return "TLS: " + std::string(error.empty() ? "the handshake failed" : error);
  }
  // A server that wants a client certificate closes the connection when it
  // gets none, or one that it does not trust.
  if (iStatus == NATS_PROTOCOL_ERROR || iStatus == NATS_CONNECTION_CLOSED ||
      iStatus == NATS_IO_ERROR)
    return iSettings.certificateFile.empty()
               ? "TLS: the server closed the connection: it asks for a client certificate "
                 "(give --tls-cert and --tls-key)"
               : "TLS: the server closed the connection: it does not accept the client "
                 "certificate (is it signed by a CA that the server trusts?)";
  return "";
}

natsStatus Configure(natsOptions* iOptions, const NatsSettings& iSettings, void* iClosure) {
  const std::vector<std::string> urls = SplitUrls(iSettings.url);
  std::vector<const char*> servers;
  servers.reserve(urls.size());
  for (const std::string& url : urls) servers.push_back(url.c_str());
  natsStatus s = natsOptions_SetServers(iOptions, servers.data(), static_cast<int>(servers.size()));
  // In the order given: the first is the one to use while it is there.
  if (s == NATS_OK) s = natsOptions_SetNoRandomize(iOptions, true);
  if (s == NATS_OK && !iSettings.name.empty())
    s = natsOptions_SetName(iOptions, iSettings.name.c_str());
  if (s == NATS_OK && !iSettings.user.empty())
    s = natsOptions_SetUserInfo(iOptions, iSettings.user.c_str(), iSettings.password.c_str());
  if (s == NATS_OK && !iSettings.token.empty())
    s = natsOptions_SetToken(iOptions, iSettings.token.c_str());
  if (s == NATS_OK && !iSettings.credentialsFile.empty())
    s = natsOptions_SetUserCredentialsFromFiles(iOptions, iSettings.credentialsFile.c_str(),
                                                nullptr);
  // tls:// and any TLS setting ask for TLS, and get it or nothing: neither a
  // certificate nor a review goes in the clear to a server without TLS.
  if (s == NATS_OK && WantsTls(iSettings)) s = natsOptions_SetSecure(iOptions, true);
  if (s == NATS_OK && !iSettings.caFile.empty())
    s = natsOptions_LoadCATrustedCertificates(iOptions, iSettings.caFile.c_str());
  if (s == NATS_OK && !iSettings.certificateFile.empty())
    s = natsOptions_LoadCertificatesChain(iOptions, iSettings.certificateFile.c_str(),
                                          iSettings.keyFile.c_str());
  // A review is a conversation of small messages: each goes out at once
  // rather than waiting for the library's flusher.
  if (s == NATS_OK) s = natsOptions_SetSendAsap(iOptions, true);
  // A review survives a server restart: keep trying, quickly.
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(iOptions, -1);
  if (s == NATS_OK) s = natsOptions_SetCustomReconnectDelay(iOptions, &OnReconnectRound, iClosure);
  if (s == NATS_OK) s = natsOptions_SetTimeout(iOptions, 2000);
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(iOptions, &OnDisconnected, iClosure);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(iOptions, &OnReconnected, iClosure);
  if (s == NATS_OK) s = natsOptions_SetErrorHandler(iOptions, &OnError, iClosure);
  return s;
}

}  // namespace

NatsClient::NatsClient(std::shared_ptr<State> iState) : _state(std::move(iState)) {}

NatsClient::~NatsClient() {
  {
    std::lock_guard lock(registryMutex);
    for (std::uintptr_t key : _state->keys) registry.erase(key);
  }
  {
    // A callback that found this client before it left the registry may be
    // posting still: it is done once this lock is had, and none posts after.
    std::lock_guard lock(_state->runLoopMutex);
    _state->runLoop = nullptr;
  }
  {
    // Nor does one wait any more for a run loop that takes nothing now.
    std::lock_guard lock(_state->inputMutex);
    _state->going = true;
  }
  _state->inputRoom.notify_all();
  _state->gone = true;
  // Closed first: the close waits for the library's reader to end, so that
  // no message is being handed to a subscription while it goes (the library
  // does not guard that itself).
  natsConnection_Close(_state->connection);
  for (natsSubscription* subscription : _state->subscriptions)
    natsSubscription_Destroy(subscription);
  natsConnection_Destroy(_state->connection);
}

Expected<std::unique_ptr<NatsClient>> NatsClient::Connect(const NatsSettings& iSettings,
                                                          RunLoop& iRunLoop) {
  auto state = std::make_shared<State>();
  state->runLoop = &iRunLoop;
  state->user = iSettings.user;
  state->input = iSettings.input;
  state->room = {std::max<std::size_t>(1, iSettings.input.messages / 64),
                 std::max<std::size_t>(1, iSettings.input.bytes / 64)};
  natsOptions* options = nullptr;
  if (natsOptions_Create(&options) != NATS_OK)
    return Status::Failed("cannot prepare a NATS connection");
  void* closure = Register(state, 0);
  natsStatus status = Configure(options, iSettings, closure);
  if (status == NATS_OK) status = natsConnection_Connect(&state->connection, options);
  natsOptions_Destroy(options);
  if (status == NATS_OK) return std::unique_ptr<NatsClient>(new NatsClient(state));
  {
    std::lock_guard lock(registryMutex);
    registry.erase(reinterpret_cast<std::uintptr_t>(closure));
  }
  if (status == NATS_NO_SERVER)
    return Status::Failed("no NATS server reachable at " + PrintableUrl(iSettings.url) +
                          " (start one with: " + StartHint(iSettings.url) + ")");
  // Asked for no TLS, the library tries it when the server takes nothing
  // else, and fails for want of a CA to trust.
  if (status == NATS_SSL_ERROR && !WantsTls(iSettings))
    return Status::Failed("cannot connect to NATS at " + PrintableUrl(iSettings.url) +
                          ": the server takes TLS connections only: use " + AsTls(iSettings.url) +
                          " (and --tls-ca for the CA that signed its certificate)");
  if (const std::string cause = WantsTls(iSettings) || status == NATS_SECURE_CONNECTION_REQUIRED
                                    ? TlsCause(status, iSettings)
                                    : "";
      !cause.empty())
    return Status::Failed("cannot connect to NATS at " + PrintableUrl(iSettings.url) + ": " +
                          cause);
  return Status::Failed("cannot connect to NATS at " + PrintableUrl(iSettings.url) + ": " +
                        natsStatus_GetText(status));
}

Status NatsClient::Publish(const std::string& iSubject, std::string_view iBytes) {
  const natsStatus status = natsConnection_Publish(_state->connection, iSubject.c_str(),
                                                   iBytes.data(), static_cast<int>(iBytes.size()));
  if (status == NATS_OK) return Status();
  return Status::Failed(std::string("cannot publish: ") + natsStatus_GetText(status));
}

Status NatsClient::Subscribe(const std::string& iSubject, Handler iHandler) {
  const std::size_t index = _state->handlers.size();
  _state->handlers.push_back(std::move(iHandler));
  natsSubscription* subscription = nullptr;
  const natsStatus status = natsConnection_Subscribe(
      &subscription, _state->connection, iSubject.c_str(), &OnMessage, Register(_state, index));
  if (status != NATS_OK)
    return Status::Failed(std::string("cannot subscribe: ") + natsStatus_GetText(status));
  // The library holds what the run loop has no room for, up to the rest of
  // the bound (the run loop may hold its room twice: what it handles, and
  // what waits to be taken); beyond it, it drops and tells of a slow consumer.
  const auto share = [](std::size_t iBound, std::size_t iRoom) {
    return static_cast<int>(
        std::clamp<std::size_t>(iBound - std::min(iBound, 2 * iRoom), 1, INT_MAX));
  };
  natsSubscription_SetPendingLimits(subscription,
                                    share(_state->input.messages, _state->room.messages),
                                    share(_state->input.bytes, _state->room.bytes));
  _state->subscriptions.push_back(subscription);
  return Status();
}

InputBound NatsClient::Unread() const {
  InputBound unread;
  {
    std::lock_guard lock(_state->inputMutex);
    unread = {_state->inboxMessages, _state->inboxBytes};
  }
  for (natsSubscription* subscription : _state->subscriptions) {
    int messages = 0;
    int bytes = 0;
    if (natsSubscription_GetPending(subscription, &messages, &bytes) != NATS_OK) continue;
    unread.messages += static_cast<std::size_t>(messages);
    unread.bytes += static_cast<std::size_t>(bytes);
  }
  return unread;
}

std::int64_t NatsClient::Overflow() const {
  std::int64_t dropped = 0;
  for (natsSubscription* subscription : _state->subscriptions) {
    std::int64_t count = 0;
    if (natsSubscription_GetDropped(subscription, &count) == NATS_OK) dropped += count;
  }
  return dropped;
}

Status NatsClient::Flush(std::chrono::milliseconds iTimeout) {
  const natsStatus status =
      natsConnection_FlushTimeout(_state->connection, static_cast<std::int64_t>(iTimeout.count()));
  if (status != NATS_OK)
    return Status::Failed(std::string("cannot flush: ") + natsStatus_GetText(status));
  // The server answers a flush after what it refused before it; the library
  // keeps the first refusal as the connection's last error.
  if (std::string refusal =
          _state->refusal.empty() ? LastRefusal(_state->connection, _state->user) : std::string();
      !refusal.empty()) {
    _state->refusal = refusal;
    return Status::Failed(refusal);
  }
  return Status();
}

std::string NatsClient::Refusal() const {
  return _state->refusal;
}

std::size_t NatsClient::MaxPayload() const {
  const std::int64_t payload = natsConnection_GetMaxPayload(_state->connection);
  return payload > 0 ? static_cast<std::size_t>(payload) : std::size_t{1} << 20;
}

void NatsClient::SetEventHandler(EventHandler iHandler) {
  _state->events = std::move(iHandler);
}

std::string NatsClient::ConnectedUrl() const {
  char url[512] = {};
  if (natsConnection_GetConnectedUrl(_state->connection, url, sizeof url) != NATS_OK) return "";
  return WithoutUserInformation(url);
}

int NatsClient::ReconnectAttempts() const {
  return _state->reconnectAttempts.load();
}

}  // namespace vel
