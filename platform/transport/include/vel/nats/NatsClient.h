// One connection of this process to a NATS server or cluster. The library's
// threads never reach the caller: each message received is copied, handed
// back to the library, and handed over to the run loop, which takes what came
// in one go and calls the handler for each. What it holds unread is bounded:
// a few messages handed over at a time, the rest in the library, which drops
// what comes beyond its share (a slow consumer) and counts it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vel/frame/Status.h"
#include "vel/service/RunLoop.h"

namespace vel {

// What a connection holds at most of what it has received and its handlers
// have not run yet, whoever sends it: at most a 64th of it handed over to
// the run loop at once (one message whatever its size), as much again being
// handled, the rest waiting in the library.
struct InputBound {
  std::size_t messages = std::size_t{1} << 17;
  std::size_t bytes = std::size_t{256} << 20;
};

// Where and how to connect. Secrets come from settings or files, never from a
// script; nothing here is ever traced or printed.
struct NatsSettings {
  // One server, or the servers of a cluster separated by commas, tried in
  // that order; the connection moves to another when its server goes.
  std::string url = "nats://127.0.0.1:4222";
  std::string name;  // the connection's name, as the server shows it
  std::string user;
  std::string password;
  std::string token;
  std::string credentialsFile;
  std::string caFile;
  std::string certificateFile;
  std::string keyFile;
  InputBound input;
};

// NotPermitted: the server refused a publish or a subscription (Refusal says
// which, and for whom).
enum class NatsEvent { Disconnected, Reconnected, SlowConsumer, NotPermitted, Error };

// The URL, or each URL of a list, without any user information: fit for
// messages.
std::string PrintableUrl(std::string_view iUrl);
// The URLs of a list, blanks around them dropped; an empty one stays empty,
// for the caller to refuse.
std::vector<std::string> SplitUrls(std::string_view iUrls);

class NatsClient {
 public:
  using Handler = std::function<void(const std::string& iSubject, const std::string& iData)>;
  using EventHandler = std::function<void(NatsEvent iEvent)>;

  // Fails with a one-line reason when no server answers (the reason says how
  // to start one), the settings are refused, or TLS cannot be set up (the
  // reason names the cause). A tls:// URL connects with TLS or not at all.
  static Expected<std::unique_ptr<NatsClient>> Connect(const NatsSettings& iSettings,
                                                       RunLoop& iRunLoop);
  NatsClient(const NatsClient&) = delete;
  NatsClient& operator=(const NatsClient&) = delete;
  ~NatsClient();

  Status Publish(const std::string& iSubject, std::string_view iBytes);
  // The handler runs on the run loop, in arrival order.
  Status Subscribe(const std::string& iSubject, Handler iHandler);
  // The messages dropped unread so far because more came than the input
  // bound holds (told by a SlowConsumer event as it begins).
  std::int64_t Overflow() const;
  // What it holds now that no handler has run for yet, in the library and
  // handed over (what the run loop handles now aside): within the bound.
  InputBound Unread() const;
  // Fails too when the server has refused this connection a publish or a
  // subscription by then.
  Status Flush(std::chrono::milliseconds iTimeout);
  // The last refusal of the server, in a line: the subject and the user
  // refused; "" when there was none.
  std::string Refusal() const;
  // The largest message the server accepts.
  std::size_t MaxPayload() const;
  // Connection events, posted to the run loop.
  void SetEventHandler(EventHandler iHandler);
  // The server connected to now, without user information; empty while
  // disconnected.
  std::string ConnectedUrl() const;
  // Rounds through the servers since the connection was lost, 0 when connected.
  int ReconnectAttempts() const;

  struct State;  // shared with the library's threads through a registry

 private:
  explicit NatsClient(std::shared_ptr<State> iState);
  std::shared_ptr<State> _state;
};

}  // namespace vel
