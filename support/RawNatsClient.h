// A small NATS client that speaks the protocol's text itself over a socket,
// for the tests that act as an attacker or a watcher would: it publishes any
// bytes on any subject, subscribes to any subject, and keeps what the server
// delivers and every error the server answers. No library between it and
// the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vel::testing {

class RawNatsClient {
 public:
  struct Message {
    std::string subject;
    std::string payload;
  };

  RawNatsClient() = default;
  RawNatsClient(const RawNatsClient&) = delete;
  RawNatsClient& operator=(const RawNatsClient&) = delete;
  ~RawNatsClient();

  // Connects to the server on loopback, with a user and password when
  // given; false when the server does not take the connection.
  bool Connect(int iPort, const std::string& iUser = "", const std::string& iPassword = "");
  void Publish(std::string_view iSubject, std::string_view iPayload);
  // The same message iCount times, or each of iPayloads, as fast as the
  // socket takes them: a flood.
  void PublishRepeatedly(std::string_view iSubject, std::string_view iPayload, long iCount);
  void PublishEach(std::string_view iSubject, const std::vector<std::string>& iPayloads);
  void Subscribe(std::string_view iSubject);
  // Once the server has answered everything sent so far.
  bool Flush(std::chrono::milliseconds iLimit = std::chrono::seconds(2));

  std::vector<Message> Messages() const;
  std::vector<std::string> Errors() const;  // the server's -ERR lines
  // Every payload received, one after the other.
  std::string Received() const;

 private:
  void Send(std::string_view iBytes);
  void Read();

  int _socket = -1;
  // One writer at a time: the reader answers the server's pings while a
  // flood is being written.
  std::mutex _sending;
  int _subscriptions = 0;
  std::thread _reader;
  mutable std::mutex _mutex;
  std::condition_variable _answered;
  long _pings = 0;
  long _pongs = 0;
  bool _closed = false;
  std::vector<Message> _messages;
  std::vector<std::string> _errors;
};

}  // namespace vel::testing
