#include "NatsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vel::testing {

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

namespace {

bool Accepts(int iPort) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(iPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

}  // namespace

NatsServer::NatsServer(std::vector<std::string> iArguments) : _arguments(std::move(iArguments)) {
  _port = FreeLoopbackPort();
  Start();
}

NatsServer::~NatsServer() {
  Stop();
}

bool NatsServer::Start() {
  if (_pid > 0) return true;
  std::vector<std::string> words = {"nats-server", "-a", "127.0.0.1", "-p", std::to_string(_port)};
  words.insert(words.end(), _arguments.begin(), _arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  _pid = fork();
  if (_pid == 0) {
    // The server goes with the test, and keeps none of its output streams
    // open: whoever reads them sees the end when the test ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp("nats-server", argv.data());
    // Debian installs it in sbin, which a user's PATH may leave out.
    execv("/usr/sbin/nats-server", argv.data());
    execv("/usr/bin/nats-server", argv.data());
    _exit(127);
  }
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (Accepts(_port)) return true;
    int status = 0;
    if (waitpid(_pid, &status, WNOHANG) == _pid) {
      _pid = -1;
      _error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                   ? "nats-server not found: install the Debian package nats-server"
                   : "nats-server exited at start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  _error = "nats-server did not listen on port " + std::to_string(_port);
  Stop();
  return false;
}

void NatsServer::Stop() {
  End(SIGTERM);
}

void NatsServer::Kill() {
  End(SIGKILL);
}

void NatsServer::End(int iSignal) {
  if (_pid <= 0) return;
  kill(_pid, iSignal);
  int status = 0;
  waitpid(_pid, &status, 0);
  _pid = -1;
}

}  // namespace vel::testing
