#include "RawNatsClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace vel::testing {
namespace {

std::string Quoted(const std::string& iText) {
  std::string quoted = "\"";
  for (char c : iText) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A few hundred KiB a write when flooding: a system call per message would be
// the bottleneck.
constexpr std::size_t kWriteBytes = std::size_t{256} << 10;

void AppendPublish(std::string& ioCommands, std::string_view iSubject, std::string_view iPayload) {
  ioCommands.append("PUB ")
      .append(iSubject)
      .append(" ")
      .append(std::to_string(iPayload.size()))
      .append("\r\n")
      .append(iPayload)
      .append("\r\n");
}

}  // namespace

RawNatsClient::~RawNatsClient() {
  if (_socket >= 0) shutdown(_socket, SHUT_RDWR);
  if (_reader.joinable()) _reader.join();
  if (_socket >= 0) close(_socket);
}

bool RawNatsClient::Connect(int iPort, const std::string& iUser, const std::string& iPassword) {
  _socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(iPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  _reader = std::thread([this] { Read(); });
  std::string connect = R"(CONNECT {"verbose":false,"pedantic":false,"name":"raw")";
  if (!iUser.empty()) connect += ",\"user\":" + Quoted(iUser) + ",\"pass\":" + Quoted(iPassword);
  Send(connect + "}\r\n");
  return Flush() && Errors().empty();
}

void RawNatsClient::Send(std::string_view iBytes) {
  std::lock_guard lock(_sending);
  for (std::size_t sent = 0; sent < iBytes.size();) {
    const ssize_t count = send(_socket, iBytes.data() + sent, iBytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return;
    sent += static_cast<std::size_t>(count);
  }
}

void RawNatsClient::Publish(std::string_view iSubject, std::string_view iPayload) {
  std::string command;
  AppendPublish(command, iSubject, iPayload);
  Send(command);
}

void RawNatsClient::PublishRepeatedly(std::string_view iSubject, std::string_view iPayload,
                                      long iCount) {
  std::string command;
  AppendPublish(command, iSubject, iPayload);
  const long perWrite = std::max<long>(1, static_cast<long>(kWriteBytes / command.size()));
  std::string batch;
  for (long i = 0; i < perWrite; ++i) batch += command;
  for (long left = iCount; left > 0; left -= perWrite)
    Send(std::string_view(batch).substr(
        0, command.size() * static_cast<std::size_t>(std::min(left, perWrite))));
}

void RawNatsClient::PublishEach(std::string_view iSubject,
                                const std::vector<std::string>& iPayloads) {
  std::string batch;
  for (const std::string& payload : iPayloads) {
    AppendPublish(batch, iSubject, payload);
    if (batch.size() < kWriteBytes) continue;
    Send(batch);
    batch.clear();
  }
  Send(batch);
}

void RawNatsClient::Subscribe(std::string_view iSubject) {
  std::string command = "SUB ";
  command.append(iSubject).append(" ").append(std::to_string(++_subscriptions)).append("\r\n");
  Send(command);
}

bool RawNatsClient::Flush(std::chrono::milliseconds iLimit) {
  long wanted = 0;
  {
    std::lock_guard lock(_mutex);
    wanted = ++_pings;
  }
  Send("PING\r\n");
  std::unique_lock lock(_mutex);
  return _answered.wait_for(lock, iLimit, [&] { return _pongs >= wanted || _closed; }) &&
         _pongs >= wanted;
}

std::vector<RawNatsClient::Message> RawNatsClient::Messages() const {
  std::lock_guard lock(_mutex);
  return _messages;
}

std::vector<std::string> RawNatsClient::Errors() const {
  std::lock_guard lock(_mutex);
  return _errors;
}

std::string RawNatsClient::Received() const {
  std::string all;
  for (const Message& message : Messages()) all += message.payload;
  return all;
}

void RawNatsClient::Read() {
  std::string buffer;
  char chunk[65536];
  // Takes one whole line or message from the buffer; false when more is needed.
  const auto take = [&]() -> bool {
    const std::size_t end = buffer.find("\r\n");
    if (end == std::string::npos) return false;
    const std::string line = buffer.substr(0, end);
    if (line.rfind("MSG ", 0) == 0) {
      // MSG SUBJECT SID [REPLY] BYTES
      const std::size_t last = line.rfind(' ');
      const std::size_t bytes = std::strtoul(line.c_str() + last + 1, nullptr, 10);
      if (buffer.size() < end + 2 + bytes + 2) return false;
      const std::size_t subjectEnd = line.find(' ', 4);
      std::lock_guard lock(_mutex);
      _messages.push_back({line.substr(4, subjectEnd - 4), buffer.substr(end + 2, bytes)});
      buffer.erase(0, end + 2 + bytes + 2);
      return true;
    }
    buffer.erase(0, end + 2);
    if (line == "PING") {
      Send("PONG\r\n");
    } else if (line == "PONG") {
      std::lock_guard lock(_mutex);
      ++_pongs;
      _answered.notify_all();
    } else if (line.rfind("-ERR", 0) == 0) {
      std::lock_guard lock(_mutex);
      _errors.push_back(line);
    }
    return true;
  };
  for (;;) {
    const ssize_t count = recv(_socket, chunk, sizeof chunk, 0);
    if (count <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(count));
    while (take()) {
    }
  }
  std::lock_guard lock(_mutex);
  _closed = true;
  _answered.notify_all();
}

}  // namespace vel::testing
