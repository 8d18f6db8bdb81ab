// A nats-server of the test's own, on a free loopback port, stopped with the
// object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vel::testing {

// A port that nothing on loopback listens on now.
int FreeLoopbackPort();

class NatsServer {
 public:
  // iArguments go to nats-server after the address and port (a -c config file...).
  explicit NatsServer(std::vector<std::string> iArguments = {});
  NatsServer(const NatsServer&) = delete;
  NatsServer& operator=(const NatsServer&) = delete;
  ~NatsServer();

  bool Running() const { return _pid > 0; }
  const std::string& Error() const { return _error; }
  std::string Url() const { return "nats://127.0.0.1:" + std::to_string(_port); }
  int Port() const { return _port; }

  void Stop();
  // As a machine that fails: at once, without a word to its clients.
  void Kill();
  // Starts again on the same port.
  bool Start();

 private:
  void End(int iSignal);

  std::vector<std::string> _arguments;
  int _port = 0;
  pid_t _pid = -1;
  std::string _error;
};

}  // namespace vel::testing
