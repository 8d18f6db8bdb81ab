// Floods of a session, through the programs themselves: a leader at its
// prompt and an observer, each a coreview process, on a nats-server of the
// benchmark's own, and a client that speaks NATS itself sending as fast as
// the server takes it. Each flood is one that was seen to strand a review, at
// the size it had, sent as its sender would make it best:
//
//   claiming the leader   4 x 2,500,000 frames of 140 bytes on the leader's
//                         subject, in the header of the leader's next frame
//                         and signed with a key of their own (each costs the
//                         observer a check of its signature), from 4 clients
//                         that hold no secret
//   random-key hellos     400,000 hellos, each with a key of its own, from a
//                         client that holds no secret (their tag guessed),
//                         or from an insider (their tag good, so that each
//                         asks for a key agreement)
//   resync asks           1,000 requests for a resynchronization from one
//                         insider (invited, welcomed), or as many hellos
//                         again of that insider, which ask the same
//   invented names        1,000 hellos of one insider under invented names,
//                         which keep beating, say hello again each second
//                         until welcomed as an observer does, and never answer
//   old-format hellos     1,000 hellos in the frame format before the seals
//
// What each costs the leader and the observer, read from /proc: the CPU time
// from the flood's start until both are idle again (busy_s, wall), the
// resident memory at its peak and after, above what they held before; the
// time of a leader step sent right after the flood (step_s, the benchmark's
// time: a person's step waits for no observer long), until the observer has
// applied it (observer_step_s), and of one once both are idle (later_step_s,
// the flood of invented names going on), against the same step before the
// flood (undisturbed_step_s); what each dropped, read or unread; what the
// leader published on its subject meanwhile; whether the observer ends in
// step; and (invented names) whether a real observer that comes afterwards
// is taken, and when, and how many steps after it wait for the patience
// (held_steps, until held_steps_s). A wait is given up at its limit, and the
// figure is the limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "BenchCommon.h"
#include "NatsServer.h"
#include "RawNatsClient.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/Invite.h"
#include "vel/service/SessionFrame.h"
#include "vel/service/SessionKeys.h"
#include "vel/service/SessionRules.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bytes that a stranger's hello gives as its key.
vel::KeyBytes RandomKey() {
  const vel::SecretKeyBytes bytes = bench::Must(vel::SecretKeyBytes::Random());
  vel::KeyBytes key{};
  std::copy(bytes.data(), bytes.data() + key.size(), key.begin());
  return key;
}
using namespace std::chrono_literals;

double Seconds(Clock::duration iDuration) {
  return std::chrono::duration<double>(iDuration).count();
}

std::string ReadWhole(const fs::path& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

long Occurrences(const std::string& iText, const std::string& iPart) {
  long count = 0;
  for (std::size_t at = iText.find(iPart); at != std::string::npos;
       at = iText.find(iPart, at + iPart.size()))
    ++count;
  return count;
}

// The frames of one message on the leader's subject: one, or a batch's.
std::vector<vel::SessionFrame> Frames(std::string_view iBytes) {
  vel::Expected<vel::SessionFrame> frame = vel::DecodeFrame(iBytes);
  if (!frame) return {};
  if (frame->kind != vel::FrameKind::Batch) return {*frame};
  vel::Expected<std::vector<vel::SessionFrame>> entries = vel::Unbatch(*frame);
  return entries ? *entries : std::vector<vel::SessionFrame>();
}

// A coreview process, its outputs in files of the folder, its input a pipe
// that Type writes into as a person types.
class Program {
 public:
  Program(const fs::path& iFolder, const std::string& iLabel, std::vector<std::string> iWords)
      : _out(iFolder / (iLabel + ".out")) {
    iWords.insert(iWords.begin(), COREVIEW);
    std::vector<char*> argv;
    argv.reserve(iWords.size() + 1);
    for (std::string& word : iWords) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string state = "XDG_STATE_HOME=" + (iFolder / "state").string();
    std::vector<char*> environment = {state.data()};
    for (char** variable = environ; *variable; ++variable)
      if (std::string_view(*variable).rfind("XDG_STATE_HOME=", 0) != 0)
        environment.push_back(*variable);
    environment.push_back(nullptr);
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, _out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string err = (iFolder / (iLabel + ".err")).string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned =
        posix_spawn(&_pid, COREVIEW, &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    _input = input[1];
    if (spawned != 0) throw std::runtime_error("cannot start coreview");
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (_input >= 0) close(_input);
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
  }

  void Type(const std::string& iLine) const {
    const std::string line = iLine + "\n";
    if (write(_input, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("coreview does not read what is typed");
  }
  std::string Output() const { return ReadWhole(_out); }
  // Until its output holds iText iCount times, for at most iLimit.
  bool WaitFor(const std::string& iText, long iCount = 1, Clock::duration iLimit = 30s) const {
    const auto deadline = Clock::now() + iLimit;
    while (Occurrences(Output(), iText) < iCount) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // What its who command prints now: the table, then what it dropped.
  std::string Who() const {
    const long before = Occurrences(Output(), "participant  role");
    Type("who");
    if (!WaitFor("participant  role", before + 1, 30s)) return "";
    // The lines after the table's head come in the same write, or a moment later.
    std::this_thread::sleep_for(100ms);
    const std::string out = Output();
    return out.substr(out.rfind("participant  role"));
  }

  // Its CPU time, user and system, in seconds.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(_pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The fields after the name, which may hold blanks: state is the 3rd.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int at = 3; fields >> field && at <= 15; ++at)
      if (at >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // A line of /proc/PID/status in MiB: VmHWM (the peak) or VmRSS.
  double MiB(const std::string& iField) const {
    std::ifstream status("/proc/" + std::to_string(_pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(iField + ":", 0) == 0) return std::stod(line.substr(iField.size() + 1)) / 1024;
    return 0;
  }

 private:
  fs::path _out;
  pid_t _pid = -1;
  int _input = -1;
};

// A session between a leader at its prompt and observer1, Bracket open, and
// a watcher of what the leader publishes (none for a flood of the leader's
// subject, which the watcher would have to hold).
class Session {
 public:
  static constexpr const char* kId = "flood";
  static constexpr const char* kStateLine = "observers in step:";

  // The leader's epoch, public agreement key and last frame, from its signs
  // of life: what an insider needs to say hello, and a forger copies.
  struct LeaderKeys {
    std::uint64_t epoch = 0;
    vel::KeyBytes agreement{};
    std::uint64_t lastSequence = 0;
  };

  explicit Session(bool iWatched = true) {
    if (!_server.Running()) throw std::runtime_error(_server.Error());
    fs::remove_all(_folder);
    fs::create_directories(_folder);
    // What the leader tells in its signs of life, heard until it is set up.
    vel::testing::RawNatsClient scout;
    if (!_watcher.Connect(_server.Port()) || !scout.Connect(_server.Port()))
      throw std::runtime_error("the watcher cannot connect");
    if (iWatched) _watcher.Subscribe(vel::LeaderSubject(kId));
    scout.Subscribe(vel::LeaderSubject(kId));
    _watcher.Flush();
    scout.Flush();
    // The leader makes the invite, and keeps its signing key in the state folder.
    const fs::path invite = _folder / "invite.txt";
    leader = std::make_unique<Program>(_folder, "leader",
                                       Words({"lead", "--session", kId, "--timeout", "3s"}));
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (ReadWhole(invite).find('\n') == std::string::npos)
      if (Clock::now() > deadline)
        throw std::runtime_error("the leader wrote no invite: " +
                                 ReadWhole(_folder / "leader.err"));
      else
        std::this_thread::sleep_for(1ms);
    const vel::Expected<vel::Invite> parsed = vel::ParseInvite(ReadWhole(invite));
    if (!parsed) throw std::runtime_error("the leader's invite: " + parsed.GetStatus().Why());
    _secret = parsed->secret;
    observer = Observe("observer1");
    if (!leader->WaitFor("coreview: observer1 takes part in the co-review"))
      throw std::runtime_error("observer1 did not come: " + ReadWhole(_folder / "observer1.err"));
    for (const char* command : {"start", "leader open Bracket"})
      if (!Step(command, 30s)) throw std::runtime_error(std::string("no answer to ") + command);
    // A sign of life after the last step tells its last frame.
    std::this_thread::sleep_for(500ms);
    scout.Flush();
    for (const auto& message : scout.Messages())
      if (const vel::Expected<vel::SessionFrame> frame = vel::DecodeFrame(message.payload))
        if (const vel::Expected<vel::ControlRecord> alive = vel::DecodeControl(frame->payload);
            alive && alive->type == vel::ControlType::Alive &&
            alive->key.size() == vel::kKeyBytes) {
          _leaderKeys.epoch = frame->epoch;
          std::copy(alive->key.begin(), alive->key.end(), _leaderKeys.agreement.begin());
          _leaderKeys.lastSequence = alive->token;
        }
    if (_leaderKeys.epoch == 0) throw std::runtime_error("the leader tells no key");
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    observers.clear();
    observer.reset();
    leader.reset();
    fs::remove_all(_folder);
  }

  std::unique_ptr<Program> Observe(const std::string& iName) {
    return std::make_unique<Program>(_folder, iName, Words({"observe", "--name", iName}));
  }

  // How long the leader took to carry out iCommand, up to its state line;
  // none when it did not within iLimit.
  std::optional<double> Step(const std::string& iCommand, Clock::duration iLimit) {
    const long lines = Occurrences(leader->Output(), kStateLine);
    const auto start = Clock::now();
    leader->Type(iCommand);
    if (!leader->WaitFor(kStateLine, lines + 1, iLimit)) return std::nullopt;
    return Seconds(Clock::now() - start);
  }
  // Whether the leader's last state line says its observers are in step.
  bool InStep() const {
    const std::string out = leader->Output();
    return out.compare(out.rfind(kStateLine), 22, "observers in step: yes") == 0;
  }

  int Port() const { return _server.Port(); }
  const vel::SessionSecret& Secret() const { return _secret; }
  const LeaderKeys& Leader() const { return _leaderKeys; }
  // What the leader published so far, as its frames.
  std::vector<vel::testing::RawNatsClient::Message> Published() {
    _watcher.Flush();
    return _watcher.Messages();
  }

  std::unique_ptr<Program> leader;
  std::unique_ptr<Program> observer;
  std::vector<std::unique_ptr<Program>> observers;  // those that come later

 private:
  std::vector<std::string> Words(std::vector<std::string> iWords) const {
    iWords.insert(iWords.end(),
                  {"--nats", _server.Url(), "--invite", (_folder / "invite.txt").string()});
    return iWords;
  }

  vel::testing::NatsServer _server;
  fs::path _folder = fs::temp_directory_path() / ("bench-floods-" + std::to_string(getpid()));
  vel::SessionSecret _secret;
  LeaderKeys _leaderKeys;
  vel::testing::RawNatsClient _watcher;
};

// One who speaks the protocol through a raw client, sealing as it can.
struct Speaker {
  static vel::SessionFrame Frame(const std::string& iSender, std::uint64_t iEpoch,
                                 std::uint64_t iSequence) {
    vel::SessionFrame frame;
    frame.kind = vel::FrameKind::Control;
    frame.coReview = Session::kId;
    frame.sender = iSender;
    frame.epoch = iEpoch;
    frame.sequence = iSequence;
    return frame;
  }
  static std::string Sealed(const std::string& iSender, std::uint64_t iEpoch,
                            std::uint64_t iSequence, const vel::ControlRecord& iRecord,
                            const vel::FrameKey& iKey) {
    vel::SessionFrame frame = Frame(iSender, iEpoch, iSequence);
    frame.payload = vel::EncodeControl(iRecord);
    return vel::EncodeFrame(frame, iKey);
  }

  // A hello under iName, tagged with iHelloKey (the session's, or one
  // guessed) and sealed with iKey.
  static std::string Hello(const std::string& iName, const vel::KeyBytes& iPublic,
                           std::uint64_t iEpoch, std::uint64_t iSequence,
                           const vel::FrameKey& iHelloKey, const vel::FrameKey& iKey) {
    vel::ControlRecord hello;
    hello.type = vel::ControlType::Hello;
    hello.client = "c-" + iName;
    hello.name = iName;
    hello.key.assign(iPublic.begin(), iPublic.end());
    hello.text = vel::HelloTag(iHelloKey, Frame(iName, iEpoch, iSequence), hello);
    return Sealed(iName, iEpoch, iSequence, hello, iKey);
  }
};

// An insider's name under the session: the key it agreed with the leader.
struct Insider {
  std::string name;
  vel::KeyBytes own{};
  vel::FrameKey key;
  std::uint64_t sequence = vel::FirstObserverSequence(0);

  // Its next hello, as an invitee makes it.
  std::string Hello(const Session& iSession) {
    return Speaker::Hello(name, own, iSession.Leader().epoch, ++sequence,
                          vel::HelloKey(iSession.Secret(), Session::kId), key);
  }
  std::string Record(const Session& iSession, vel::ControlType iType, std::uint64_t iToken = 0) {
    vel::ControlRecord record;
    record.type = iType;
    record.client = "c-" + name;
    record.token = iToken;
    return Speaker::Sealed(name, iSession.Leader().epoch, ++sequence, record, key);
  }
};

// An insider under iName, with a key of its own.
Insider Invited(const Session& iSession, const std::string& iName) {
  const vel::AgreementKey mine = bench::Must(vel::AgreementKey::Generate());
  return {
      iName, mine.Public(),
      *vel::PairwiseKey(iSession.Secret(), Session::kId, mine, iSession.Leader().agreement, false)};
}

// Whether iName's line in a who table says it is in step.
bool SaysInStep(const std::string& iWho, const std::string& iName) {
  std::istringstream lines(iWho);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(iName + " ", 0) == 0) return line.ends_with("yes");
  return false;
}

// What a who table tells that the process dropped: read (forged, foreign,
// over a limit...) and unread (overflow).
std::pair<double, double> DroppedIn(const std::string& iWho) {
  const std::string head = "dropped by this process: ";
  const std::size_t at = iWho.find(head);
  if (at == std::string::npos) return {0, 0};
  std::istringstream kinds(iWho.substr(at + head.size(), iWho.find('\n', at) - at - head.size()));
  double read = 0;
  double unread = 0;
  for (std::string kind; kinds >> kind;) {
    double count = 0;
    kinds >> count;
    kinds.ignore(1);  // the comma
    (kind == "overflow" ? unread : read) += count;
  }
  return {read, unread};
}

constexpr auto kStepLimit = 60s;
constexpr auto kBusyLimit = 120s;

// Measures iFlood (which sends and returns) and the step after it.
template <class Flood>
void Measure(benchmark::State& ioState, Session& ioSession, Flood&& iFlood) {
  Program& leader = *ioSession.leader;
  Program& observer = *ioSession.observer;
  const std::optional<double> undisturbed =
      ioSession.Step("leader select Bracket/Body/Pad.1", kStepLimit);
  const double leaderCpu = leader.CpuSeconds();
  const double observerCpu = observer.CpuSeconds();
  const double leaderPeak = leader.MiB("VmHWM");
  const double observerPeak = observer.MiB("VmHWM");
  const double leaderResident = leader.MiB("VmRSS");
  const double observerResident = observer.MiB("VmRSS");
  std::size_t published = 0;
  for (const auto& message : ioSession.Published()) published += message.payload.size();
  const auto start = Clock::now();
  iFlood();
  const auto stepped = Clock::now();
  const std::optional<double> step =
      ioSession.Step("leader select Bracket/Body/Hole.4", kStepLimit);
  // The observer shows what it applied: the step's selection, once.
  const bool applied = observer.WaitFor("Bracket/Body/Hole.4", 1, kBusyLimit);
  const double observerStep = Seconds(Clock::now() - stepped);
  // Busy until neither used more than 2% of a core over half a second.
  for (double before = -1; Clock::now() - start < kBusyLimit;) {
    const double now = leader.CpuSeconds() + observer.CpuSeconds();
    if (before >= 0 && now - before < 0.01) break;
    before = now;
    std::this_thread::sleep_for(500ms);
  }
  const double busy = Seconds(Clock::now() - start);
  const std::optional<double> settled =
      ioSession.Step("leader select Bracket/Body/Fillet.3", kStepLimit);
  std::size_t publishedAfter = 0;
  for (const auto& message : ioSession.Published()) publishedAfter += message.payload.size();
  const std::string leaderWho = leader.Who();
  const auto [leaderRead, leaderUnread] = DroppedIn(leaderWho);
  const auto [observerRead, observerUnread] = DroppedIn(observer.Who());
  const double limit = std::chrono::duration<double>(kStepLimit).count();
  ioState.SetIterationTime(step.value_or(limit));
  ioState.counters["undisturbed_step_s"] = undisturbed.value_or(limit);
  ioState.counters["step_s"] = step.value_or(limit);
  ioState.counters["step_given_up"] = step ? 0 : 1;
  ioState.counters["later_step_s"] = settled.value_or(limit);
  ioState.counters["observer_step_s"] = observerStep;
  ioState.counters["observer_step_given_up"] = applied ? 0 : 1;
  ioState.counters["busy_s"] = busy;
  ioState.counters["leader_cpu_s"] = leader.CpuSeconds() - leaderCpu;
  ioState.counters["observer_cpu_s"] = observer.CpuSeconds() - observerCpu;
  ioState.counters["leader_peak_mib"] = std::max(0.0, leader.MiB("VmHWM") - leaderPeak);
  ioState.counters["observer_peak_mib"] = std::max(0.0, observer.MiB("VmHWM") - observerPeak);
  ioState.counters["leader_after_mib"] = leader.MiB("VmRSS") - leaderResident;
  ioState.counters["observer_after_mib"] = observer.MiB("VmRSS") - observerResident;
  ioState.counters["leader_published_mib"] =
      static_cast<double>(publishedAfter - published) / (1 << 20);
  ioState.counters["leader_dropped_read"] = leaderRead;
  ioState.counters["leader_dropped_unread"] = leaderUnread;
  ioState.counters["observer_dropped_read"] = observerRead;
  ioState.counters["observer_dropped_unread"] = observerUnread;
  // The observer in step, as the leader tells it; and the leader's verdict
  // on all it knows of (invented names that never answer are catching up).
  ioState.counters["in_step"] = settled && SaysInStep(leaderWho, "observer1") ? 1 : 0;
  ioState.counters["verdict_in_step"] = settled && ioSession.InStep() ? 1 : 0;
}

// Each flood once, at its size, timed by the step sent after it.
void Once(benchmark::internal::Benchmark* ioBenchmark) {
  ioBenchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// A client that speaks NATS itself, connected to the session's server.
std::unique_ptr<vel::testing::RawNatsClient> Flooder(const Session& iSession) {
  auto client = std::make_unique<vel::testing::RawNatsClient>();
  if (!client->Connect(iSession.Port()))
    throw std::runtime_error("a flooding client cannot connect");
  return client;
}

template <class Body>
void Flood(benchmark::State& ioState, Body&& iBody, bool iWatched = true) {
  for (auto _ : ioState) {
    try {
      Session session(iWatched);
      iBody(ioState, session);
    } catch (const std::exception& error) {
      ioState.SkipWithError(error.what());
      break;
    }
  }
}

void BM_FloodClaimingTheLeader(benchmark::State& ioState) {
  const long perClient = ioState.range(0);
  Flood(
      ioState,
      [&](benchmark::State& iState, Session& ioSession) {
        // The header of the leader's next frame, signed with a key that is
        // not the leader's: each costs an observer a check of its signature.
        vel::SessionFrame frame;
        frame.kind = vel::FrameKind::Message;
        frame.coReview = Session::kId;
        frame.sender = std::string(vel::kLeaderName);
        frame.epoch = ioSession.Leader().epoch;
        frame.sequence = ioSession.Leader().lastSequence + 1;
        frame.messenger = "VELAfrCollabSelection";
        const vel::FrameSeal own(
            std::make_shared<const vel::SigningKey>(bench::Must(vel::SigningKey::Generate())));
        frame.payload.assign(140 - std::min<std::size_t>(140, vel::EncodeFrame(frame, own).size()),
                             'x');
        const std::string forged = vel::EncodeFrame(frame, own);
        Measure(iState, ioSession, [&] {
          std::vector<std::thread> clients;
          clients.reserve(4);
          for (int i = 0; i < 4; ++i)
            clients.emplace_back([&, client = Flooder(ioSession)] {
              client->PublishRepeatedly(vel::LeaderSubject(Session::kId), forged, perClient);
              client->Flush(60s);
            });
          for (std::thread& client : clients) client.join();
        });
        iState.counters["frame_bytes"] = static_cast<double>(forged.size());
      },
      false);
}
BENCHMARK(BM_FloodClaimingTheLeader)->Arg(2500000)->Apply(Once);

// Hellos, each with a key of its own: an outsider's tag guessed (0), an
// insider's good (1), so that each of these asks for an agreement.
void BM_FloodRandomKeyHellos(benchmark::State& ioState) {
  const long hellos = ioState.range(0);
  const bool invited = ioState.range(1) != 0;
  Flood(ioState, [&](benchmark::State& iState, Session& ioSession) {
    const std::uint64_t epoch = ioSession.Leader().epoch;
    const vel::FrameKey tagged = invited
                                     ? vel::HelloKey(ioSession.Secret(), Session::kId)
                                     : vel::FrameKey{bench::Must(vel::SecretKeyBytes::Random())};
    const vel::FrameKey guessed{bench::Must(vel::SecretKeyBytes::Random())};
    std::vector<std::string> frames;
    frames.reserve(static_cast<std::size_t>(hellos));
    for (long i = 0; i < hellos; ++i)
      frames.push_back(Speaker::Hello("outsider" + std::to_string(i), RandomKey(), epoch,
                                      vel::FirstObserverSequence(0) + 1, tagged, guessed));
    const auto client = Flooder(ioSession);
    Measure(iState, ioSession, [&] {
      client->PublishEach(vel::ObserverSubject(Session::kId), frames);
      client->Flush(60s);
    });
  });
}
BENCHMARK(BM_FloodRandomKeyHellos)->Args({400000, 0})->Args({400000, 1})->Apply(Once);

// Until the leader has welcomed the client iClient; false after iLimit.
bool Welcomed(Session& ioSession, const std::string& iClient, Clock::duration iLimit = 30s) {
  const auto deadline = Clock::now() + iLimit;
  while (Clock::now() < deadline) {
    for (const auto& message : ioSession.Published())
      for (const vel::SessionFrame& frame : Frames(message.payload))
        if (const vel::Expected<vel::ControlRecord> record = vel::DecodeControl(frame.payload);
            frame.kind == vel::FrameKind::Control && record &&
            record->type == vel::ControlType::Welcome && record->client == iClient)
          return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// One insider, welcomed, asks to be brought in step again and again: with
// requests for a resynchronization (0), or with hellos again (1), as one
// whose welcome was lost does. It says goodbye after them: no step waits
// for an answer of its own.
void BM_FloodResyncAsks(benchmark::State& ioState) {
  const long asks = ioState.range(0);
  const bool hellos = ioState.range(1) != 0;
  Flood(ioState, [&](benchmark::State& iState, Session& ioSession) {
    const auto client = Flooder(ioSession);
    Insider insider = Invited(ioSession, "insider");
    Measure(iState, ioSession, [&] {
      client->Publish(vel::ObserverSubject(Session::kId), insider.Hello(ioSession));
      if (!Welcomed(ioSession, "c-insider"))
        throw std::runtime_error("the insider was not welcomed");
      std::vector<std::string> frames;
      for (long i = 1; i <= asks; ++i)
        frames.push_back(hellos ? insider.Hello(ioSession)
                                : insider.Record(ioSession, vel::ControlType::ResyncAsk,
                                                 static_cast<std::uint64_t>(i)));
      frames.push_back(insider.Record(ioSession, vel::ControlType::Bye));
      client->PublishEach(vel::ObserverSubject(Session::kId), frames);
      client->Flush(60s);
    });
  });
}
BENCHMARK(BM_FloodResyncAsks)->Args({1000, 0})->Args({1000, 1})->Apply(Once);

void BM_FloodInventedNames(benchmark::State& ioState) {
  const long names = ioState.range(0);
  Flood(ioState, [&](benchmark::State& iState, Session& ioSession) {
    std::vector<Insider> insiders;
    for (long i = 1; i <= names; ++i)
      insiders.push_back(Invited(ioSession, "invented" + std::to_string(i)));
    const auto client = Flooder(ioSession);
    // Every name beats as a participant does, says hello again each second
    // until it is welcomed, and never answers.
    std::atomic<bool> beating = true;
    std::mutex sending;
    const auto hellos = [&](bool iAll) {
      std::vector<bool> welcomed(insiders.size(), false);
      if (!iAll)
        for (const auto& message : ioSession.Published())
          for (const vel::SessionFrame& frame : Frames(message.payload))
            if (const vel::Expected<vel::ControlRecord> record = vel::DecodeControl(frame.payload);
                frame.kind == vel::FrameKind::Control && record &&
                record->type == vel::ControlType::Welcome &&
                record->client.rfind("c-invented", 0) == 0)
              welcomed[std::stoul(record->client.substr(10)) - 1] = true;
      std::vector<std::string> frames;
      for (std::size_t i = 0; i < insiders.size(); ++i)
        if (!welcomed[i]) frames.push_back(insiders[i].Hello(ioSession));
      std::lock_guard lock(sending);
      client->PublishEach(vel::ObserverSubject(Session::kId), frames);
    };
    std::thread beats([&] {
      auto helloed = Clock::now();
      for (std::uint64_t beat = 1; beating; ++beat) {
        std::vector<std::string> alive;
        for (const Insider& insider : insiders) {
          vel::ControlRecord record;
          record.type = vel::ControlType::Alive;
          record.client = "c-" + insider.name;
          record.beat = beat;
          alive.push_back(
              Speaker::Sealed(insider.name, ioSession.Leader().epoch, 0, record, insider.key));
        }
        {
          std::lock_guard lock(sending);
          client->PublishEach(vel::ObserverSubject(Session::kId), alive);
        }
        if (Clock::now() - helloed >= std::chrono::seconds(1)) {
          hellos(false);
          helloed = Clock::now();
        }
        std::this_thread::sleep_for(200ms);
      }
    });
    Measure(iState, ioSession, [&] {
      hellos(true);
      client->Flush(60s);
    });
    // A real observer that comes now, while they go on.
    const auto coming = Clock::now();
    ioSession.observers.push_back(ioSession.Observe("observer2"));
    const bool taken =
        ioSession.leader->WaitFor("coreview: observer2 takes part in the co-review", 1, 60s);
    iState.counters["late_observer_taken"] = taken ? 1 : 0;
    iState.counters["late_observer_s"] = Seconds(Clock::now() - coming);
    // Each name welcomed since the last step is waited for once: steps wait
    // for the patience until the leader has welcomed them all (50 keys a
    // second). Until when, counted from the real observer's coming.
    const char* selections[] = {"Bracket/Body/Pad.1", "Bracket/Body/Hole.4"};
    long steps = 0;
    for (std::optional<double> step; Clock::now() - coming < kStepLimit; ++steps) {
      step = ioSession.Step(std::string("leader select ") + selections[steps % 2], kStepLimit);
      if (step && *step < 0.1) break;
    }
    iState.counters["held_steps"] = static_cast<double>(steps);
    iState.counters["held_steps_s"] = Seconds(Clock::now() - coming);
    beating = false;
    beats.join();
  });
}
BENCHMARK(BM_FloodInventedNames)->Arg(1000)->Apply(Once);

void BM_FloodOldFormatHellos(benchmark::State& ioState) {
  constexpr std::uint8_t kOldFormat = 3;
  const long hellos = ioState.range(0);
  Flood(ioState, [&](benchmark::State& iState, Session& ioSession) {
    std::vector<std::string> frames;
    for (long i = 1; i <= hellos; ++i) {
      vel::ControlRecord hello;
      hello.type = vel::ControlType::Hello;
      hello.client = "c-old" + std::to_string(i);
      hello.name = "old" + std::to_string(i);
      vel::SessionFrame frame = Speaker::Frame(hello.name, 0, 1);
      frame.payload = vel::EncodeControl(hello, kOldFormat);
      frames.push_back(vel::EncodeUnsealedFrame(frame, kOldFormat));
    }
    const auto client = Flooder(ioSession);
    const auto refusals = [&] {
      long count = 0;
      for (const auto& message : ioSession.Published())
        count += vel::FrameFormatVersion(message.payload) == kOldFormat ? 1 : 0;
      return count;
    };
    const long refusalsBefore = refusals();
    Measure(iState, ioSession, [&] {
      client->PublishEach(vel::ObserverSubject(Session::kId), frames);
      client->Flush(60s);
    });
    iState.counters["old_format_refusals"] = static_cast<double>(refusals() - refusalsBefore);
  });
}
BENCHMARK(BM_FloodOldFormatHellos)->Arg(1000)->Apply(Once);

}  // namespace

BENCHMARK_MAIN();
