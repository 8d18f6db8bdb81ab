// Distributed mode over a nats-server of the benchmark's own on loopback.
//
// Action to applied: the leader makes its other shared window current
// through LeaderSession::Act, until every observer has made the matching
// window current. Each observer is an ObserverSession of its own, with its
// own connection and run loop, all polled from the benchmark thread.
// Baseline: raw libnats, the frames that the leader publishes for that
// activation, published on one connection to as many subscribing connections,
// until each has them all.
//
// Burst: the leader activates windows 100,000 times, until the observer has
// applied the last. Its run loop does not turn between the activations, so
// their frames go out batched, one signature for each batch; the counter
// tells how many frames were signed. Baseline: the same frames through raw
// libnats to one subscriber.
//
// Seal per frame: the leader's signature of an activation's frame, an
// observer's check of it. Baseline: the HMAC-SHA256 that seals an observer's
// frames (and sealed the leader's before they were signed).
//
// Memory per observer: what 200 observer sessions, each with its connection,
// its thread of signs of life and its frame with the two windows open, add
// to the resident set of the process that holds them, and the threads they
// add. Baseline: what as many subscribing raw libnats connections add.
//
// Every connection, ours and the baseline's, sends each message at once, as
// the session service asks of its own.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nats/nats.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "NatsServer.h"
#include "vel/VELFrmLayout.h"
#include "vel/frame/Participant.h"
#include "vel/nats/LeaderSession.h"
#include "vel/nats/ObserverSession.h"
#include "vel/service/RunLoop.h"
#include "vel/service/SessionFrame.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kBurstEvents = 100000;
constexpr auto kLimit = 30s;

const vel::testing::NatsServer& Server() {
  static const auto* server = new vel::testing::NatsServer();
  return *server;
}

double Seconds(Clock::duration iDuration) {
  return std::chrono::duration<double>(iDuration).count();
}

// The process's resident set, as the kernel counts it, once the allocator
// has given back what it can.
double ResidentBytes() {
  malloc_trim(0);
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double Threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<double>(std::distance(begin(tasks), end(tasks)));
}

// What making iMake adds to the process, per one of iCount, in the state's
// counters; iMake's result lives until the counts are taken.
template <class Make>
void CountPerOne(benchmark::State& ioState, double iCount, Make&& iMake) {
  const double bytes = ResidentBytes();
  const double threads = Threads();
  auto made = iMake();
  if (!made) return;
  ioState.counters["bytes_per_observer"] = (ResidentBytes() - bytes) / iCount;
  ioState.counters["threads_per_observer"] = (Threads() - threads) / iCount;
}

// --- ours ----------------------------------------------------------------

// A leader and observers of one session, "Left" and "Right" open in shared
// windows and the observers in step. Throws std::runtime_error.
class Review {
 public:
  explicit Review(int iObservers) : _session("bench-" + std::to_string(++sessions)) {
    bench::Quiet();
    _leader = Join<vel::LeaderSession>("leader");
    for (int i = 1; i <= iObservers; ++i)
      _observers.push_back(Join<vel::ObserverSession>("observer" + std::to_string(i)));
    const auto welcomed = [this] {
      return std::all_of(_observers.begin(), _observers.end(),
                         [](const auto& iNode) { return iNode->service->Welcomed(); });
    };
    const Clock::time_point deadline = Clock::now() + kLimit;
    while (!welcomed() && Clock::now() < deadline) PumpAll();
    if (!welcomed()) throw std::runtime_error("the observers were not welcomed");
    _leader->service->Start();
    vel::Participant& leader = *_leader->participant;
    for (const char* document : {"Left", "Right"})
      _leader->service->Act([&] {
        leader.nextWindowCollaborated = true;
        leader.Layout().OpenWindow(*leader.LoadDocument(document));
      });
    _windows[0] = leader.Layout().FindWindow("Left");
    _windows[1] = leader.Layout().FindWindow("Right");
    if (!WaitInStep()) throw std::runtime_error("the observers did not open the windows");
  }
  Review(const Review&) = delete;
  Review& operator=(const Review&) = delete;

  const std::string& Session() const { return _session; }

  // The leader makes its other window current. Its frames go out when its
  // run loop turns next (the waits below turn it).
  void Activate() {
    _next ^= 1;
    vel::Participant& leader = *_leader->participant;
    _leader->service->Act([&] { leader.Layout().SetCurrentWindow(_windows[_next]); });
  }

  // Pumps every observer until each has the leader's current window current.
  bool WaitInStep() {
    const std::string& wanted = _leader->participant->Layout().GetCurrentWindow()->GetName();
    _waiting.clear();
    for (const auto& node : _observers) _waiting.push_back(node.get());
    const Clock::time_point deadline = Clock::now() + kLimit;
    while (!_waiting.empty()) {
      _leader->loop.RunOne(0ms);
      std::erase_if(_waiting, [&](Node<vel::ObserverSession>* iNode) {
        iNode->loop.RunOne(0ms);
        VELFrmWindow* current = iNode->participant->Layout().GetCurrentWindow();
        return current && current->GetName() == wanted;
      });
      if (Clock::now() > deadline) return false;
    }
    return true;
  }

  // What the observers' signs of life left the leader.
  void DrainLeader() {
    while (_leader->loop.RunOne(0ms)) {
    }
  }

  // The frames the leader has published, signs of life aside: each signed.
  long FramesSigned() const { return _leader->service->Counters().framesSent; }

  long MessagesApplied() const {
    long applied = 0;
    for (const auto& node : _observers) applied += node->participant->Record().messagesReceived;
    return applied;
  }

  // Pumps the observers until they have applied iApplied messages in all.
  bool WaitApplied(long iApplied) {
    const Clock::time_point deadline = Clock::now() + kLimit;
    while (MessagesApplied() < iApplied) {
      _leader->loop.RunOne(0ms);
      for (const auto& node : _observers) node->loop.RunOne(0ms);
      if (Clock::now() > deadline) return false;
    }
    return true;
  }

 private:
  template <class Session>
  struct Node {
    vel::RunLoop loop;
    std::unique_ptr<vel::Participant> participant;
    std::unique_ptr<Session> service;
  };

  template <class Session>
  std::unique_ptr<Node<Session>> Join(const std::string& iName) {
    auto node = std::make_unique<Node<Session>>();
    node->participant = std::make_unique<vel::Participant>(iName, bench::TwoDocuments());
    vel::DistributedSettings settings;
    settings.nats.url = Server().Url();
    settings.session = _session;
    settings.secret = _secret;
    settings.leaderKey = _leaderKey.Public();
    settings.signing = _leaderKey;
    vel::Expected<std::unique_ptr<Session>> service =
        Session::Open(*node->participant, std::move(settings), node->loop);
    if (!service) throw std::runtime_error(service.GetStatus().Why());
    node->service = std::move(*service);
    return node;
  }

  void PumpAll() {
    _leader->loop.RunOne(0ms);
    for (const auto& node : _observers) node->loop.RunOne(0ms);
  }

  static inline int sessions = 0;
  std::string _session;
  // The invite that every participant has, and the leader's key.
  vel::SessionSecret _secret = bench::Must(vel::SessionSecret::Generate());
  vel::SigningKey _leaderKey = bench::Must(vel::SigningKey::Generate());
  std::unique_ptr<Node<vel::LeaderSession>> _leader;
  // Leave before the leader closes.
  std::vector<std::unique_ptr<Node<vel::ObserverSession>>> _observers;
  std::vector<Node<vel::ObserverSession>*> _waiting;
  VELFrmWindow* _windows[2] = {nullptr, nullptr};
  int _next = 1;
};

// A review of iObservers, or none and the benchmark skipped with the reason.
std::unique_ptr<Review> StartReview(benchmark::State& ioState, int iObservers) {
  if (!Server().Running()) {
    ioState.SkipWithError(Server().Error().c_str());
    return nullptr;
  }
  try {
    return std::make_unique<Review>(iObservers);
  } catch (const std::exception& error) {
    ioState.SkipWithError(error.what());
    return nullptr;
  }
}

void BM_NatsActionToApplied(benchmark::State& ioState) {
  const auto review = StartReview(ioState, static_cast<int>(ioState.range(0)));
  if (!review) return;
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(ioState.max_iterations));
  for (auto _ : ioState) {
    const Clock::time_point start = Clock::now();
    review->Activate();
    if (!review->WaitInStep()) {
      ioState.SkipWithError("an observer did not follow the leader");
      break;
    }
    const double elapsed = Seconds(Clock::now() - start);
    ioState.SetIterationTime(elapsed);
    latencies.push_back(elapsed);
    review->DrainLeader();
  }
  bench::Percentiles(ioState, latencies);
}
BENCHMARK(BM_NatsActionToApplied)->Arg(1)->Arg(10)->Iterations(3000)->UseManualTime();
BENCHMARK(BM_NatsActionToApplied)->Arg(50)->Iterations(500)->UseManualTime();
BENCHMARK(BM_NatsActionToApplied)->Arg(200)->Iterations(200)->UseManualTime();

void BM_NatsBurst(benchmark::State& ioState) {
  const auto review = StartReview(ioState, 1);
  if (!review) return;
  // What one event makes the observer apply.
  const long before = review->MessagesApplied();
  review->Activate();
  if (!review->WaitInStep()) return ioState.SkipWithError("the observer did not follow");
  const long perEvent = review->MessagesApplied() - before;
  if (perEvent < 1) return ioState.SkipWithError("an event reached the observer without a message");
  for (auto _ : ioState) {
    const long applied = review->MessagesApplied() + perEvent * kBurstEvents;
    const long signedBefore = review->FramesSigned();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBurstEvents; ++i) review->Activate();
    if (!review->WaitApplied(applied) || !review->WaitInStep()) {
      ioState.SkipWithError("the observer did not apply the whole burst");
      break;
    }
    const double elapsed = Seconds(Clock::now() - start);
    ioState.SetIterationTime(elapsed);
    ioState.counters["events_per_second"] = kBurstEvents / elapsed;
    ioState.counters["signed_frames"] = static_cast<double>(review->FramesSigned() - signedBefore);
    review->DrainLeader();
  }
}
BENCHMARK(BM_NatsBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NatsObserverMemory(benchmark::State& ioState) {
  const auto observers = static_cast<int>(ioState.range(0));
  for (auto _ : ioState)
    CountPerOne(ioState, observers, [&] { return StartReview(ioState, observers); });
}
BENCHMARK(BM_NatsObserverMemory)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// A frame of the size of an activation's, as the leader sends it.
vel::SessionFrame ActivationFrame() {
  vel::SessionFrame frame;
  frame.kind = vel::FrameKind::Message;
  frame.coReview = "bench-1";
  frame.sender = "leader";
  frame.epoch = 1;
  frame.sequence = 42;
  frame.messenger = "VELAfrCollabFrmWindow";
  frame.payload = std::string(28, 'w');
  return frame;
}

void BM_SealSign(benchmark::State& ioState) {
  const vel::FrameSeal seal(
      std::make_shared<const vel::SigningKey>(bench::Must(vel::SigningKey::Generate())));
  const vel::SessionFrame frame = ActivationFrame();
  for (auto _ : ioState) benchmark::DoNotOptimize(vel::EncodeFrame(frame, seal));
}
BENCHMARK(BM_SealSign);

void BM_SealVerify(benchmark::State& ioState) {
  const auto signer =
      std::make_shared<const vel::SigningKey>(bench::Must(vel::SigningKey::Generate()));
  const vel::VerifyKey key = *vel::VerifyKey::FromPublic(signer->Public());
  const std::string bytes = vel::EncodeFrame(ActivationFrame(), vel::FrameSeal(signer));
  for (auto _ : ioState) benchmark::DoNotOptimize(vel::FrameSigned(bytes, key));
}
BENCHMARK(BM_SealVerify);

void BM_SealMac(benchmark::State& ioState) {
  const vel::FrameKey key{bench::Must(vel::SecretKeyBytes::Random())};
  const vel::SessionFrame frame = ActivationFrame();
  for (auto _ : ioState) benchmark::DoNotOptimize(vel::EncodeFrame(frame, key));
}
BENCHMARK(BM_SealMac);

void BM_SealMacCheck(benchmark::State& ioState) {
  const vel::FrameKey key{bench::Must(vel::SecretKeyBytes::Random())};
  const std::string bytes = vel::EncodeFrame(ActivationFrame(), key);
  for (auto _ : ioState) benchmark::DoNotOptimize(vel::FrameAuthentic(bytes, key));
}
BENCHMARK(BM_SealMacCheck);

// --- raw libnats ---------------------------------------------------------

struct ConnectionDeleter {
  void operator()(natsConnection* iConnection) const { natsConnection_Destroy(iConnection); }
};
struct SubscriptionDeleter {
  void operator()(natsSubscription* iSubscription) const {
    natsSubscription_Destroy(iSubscription);
  }
};
using Connection = std::unique_ptr<natsConnection, ConnectionDeleter>;
using Subscription = std::unique_ptr<natsSubscription, SubscriptionDeleter>;

void Check(natsStatus iStatus, const char* iWhat) {
  if (iStatus != NATS_OK)
    throw std::runtime_error(std::string(iWhat) + ": " + natsStatus_GetText(iStatus));
}

Connection RawConnect() {
  natsOptions* options = nullptr;
  Check(natsOptions_Create(&options), "options");
  natsConnection* connection = nullptr;
  natsStatus status = natsOptions_SetURL(options, Server().Url().c_str());
  if (status == NATS_OK) status = natsOptions_SetSendAsap(options, true);
  if (status == NATS_OK) status = natsConnection_Connect(&connection, options);
  natsOptions_Destroy(options);
  Check(status, "connect");
  return Connection(connection);
}

// The frames that the leader publishes for one window activation, as the
// wire carries them (signs of life aside).
const std::vector<std::string>& EventFrames() {
  static const auto* frames = [] {
    Review review(1);
    Connection tap = RawConnect();
    natsSubscription* subscription = nullptr;
    Check(natsConnection_SubscribeSync(&subscription, tap.get(),
                                       vel::LeaderSubject(review.Session()).c_str()),
          "subscribe");
    Subscription owned(subscription);
    Check(natsConnection_Flush(tap.get()), "flush");
    review.Activate();
    if (!review.WaitInStep()) throw std::runtime_error("the observer did not follow");
    auto* captured = new std::vector<std::string>();
    for (natsMsg* message; natsSubscription_NextMsg(&message, subscription, 200) == NATS_OK;) {
      std::string bytes(natsMsg_GetData(message),
                        static_cast<std::size_t>(natsMsg_GetDataLength(message)));
      natsMsg_Destroy(message);
      const vel::Expected<vel::SessionFrame> frame = vel::DecodeFrame(bytes);
      if (frame && frame->sequence != 0) captured->push_back(std::move(bytes));
    }
    return captured;
  }();
  return *frames;
}

// One publishing connection and iSubscribers subscribing ones, counting what
// they receive in all.
class RawFanOut {
 public:
  explicit RawFanOut(int iSubscribers) : _publisher(RawConnect()) {
    for (int i = 0; i < iSubscribers; ++i) {
      _connections.push_back(RawConnect());
      natsSubscription* subscription = nullptr;
      Check(natsConnection_Subscribe(&subscription, _connections.back().get(), kSubject,
                                     &RawFanOut::OnMessage, this),
            "subscribe");
      _subscriptions.emplace_back(subscription);
      Check(natsSubscription_SetPendingLimits(subscription, -1, 512 * 1024 * 1024), "limits");
      Check(natsConnection_Flush(_connections.back().get()), "flush");
    }
  }

  void Publish(const std::vector<std::string>& iFrames) {
    for (const std::string& frame : iFrames)
      Check(natsConnection_Publish(_publisher.get(), kSubject, frame.data(),
                                   static_cast<int>(frame.size())),
            "publish");
  }

  bool WaitReceived(long iReceived) const {
    const Clock::time_point deadline = Clock::now() + kLimit;
    while (_received.load() < iReceived)
      if (Clock::now() > deadline) return false;
    return true;
  }

  long Received() const { return _received.load(); }
  std::size_t Subscribers() const { return _subscriptions.size(); }

 private:
  static void OnMessage(natsConnection*, natsSubscription*, natsMsg* iMessage, void* iClosure) {
    static_cast<RawFanOut*>(iClosure)->_received.fetch_add(1);
    natsMsg_Destroy(iMessage);
  }

  static constexpr const char* kSubject = "bench.raw";
  std::atomic<long> _received{0};
  Connection _publisher;
  std::vector<Connection> _connections;
  std::vector<Subscription> _subscriptions;  // go first
};

// The frames of one event and the fan-out, or why not.
bool RawSetUp(benchmark::State& ioState, int iSubscribers, const std::vector<std::string>*& oFrames,
              std::optional<RawFanOut>& oFanOut) {
  if (!Server().Running()) {
    ioState.SkipWithError(Server().Error().c_str());
    return false;
  }
  try {
    oFrames = &EventFrames();
    oFanOut.emplace(iSubscribers);
  } catch (const std::exception& error) {
    ioState.SkipWithError(error.what());
    return false;
  }
  if (oFrames->empty()) {
    ioState.SkipWithError("a window activation published nothing");
    return false;
  }
  return true;
}

void FrameCounters(benchmark::State& ioState, const std::vector<std::string>& iFrames) {
  std::size_t bytes = 0;
  for (const std::string& frame : iFrames) bytes += frame.size();
  ioState.counters["frames_per_event"] = static_cast<double>(iFrames.size());
  ioState.counters["bytes_per_event"] = static_cast<double>(bytes);
}

void BM_RawNatsFanOut(benchmark::State& ioState) {
  const std::vector<std::string>* frames = nullptr;
  std::optional<RawFanOut> fanOut;
  if (!RawSetUp(ioState, static_cast<int>(ioState.range(0)), frames, fanOut)) return;
  const long perEvent = static_cast<long>(frames->size() * fanOut->Subscribers());
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(ioState.max_iterations));
  for (auto _ : ioState) {
    const long received = fanOut->Received() + perEvent;
    const Clock::time_point start = Clock::now();
    fanOut->Publish(*frames);
    if (!fanOut->WaitReceived(received)) {
      ioState.SkipWithError("a subscriber did not receive the frames");
      break;
    }
    const double elapsed = Seconds(Clock::now() - start);
    ioState.SetIterationTime(elapsed);
    latencies.push_back(elapsed);
  }
  bench::Percentiles(ioState, latencies);
  FrameCounters(ioState, *frames);
}
BENCHMARK(BM_RawNatsFanOut)->Arg(1)->Arg(10)->Iterations(3000)->UseManualTime();
BENCHMARK(BM_RawNatsFanOut)->Arg(50)->Iterations(500)->UseManualTime();
BENCHMARK(BM_RawNatsFanOut)->Arg(200)->Iterations(200)->UseManualTime();

void BM_RawNatsBurst(benchmark::State& ioState) {
  const std::vector<std::string>* frames = nullptr;
  std::optional<RawFanOut> fanOut;
  if (!RawSetUp(ioState, 1, frames, fanOut)) return;
  for (auto _ : ioState) {
    const long received = fanOut->Received() + static_cast<long>(frames->size()) * kBurstEvents;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBurstEvents; ++i) fanOut->Publish(*frames);
    if (!fanOut->WaitReceived(received)) {
      ioState.SkipWithError("the subscriber did not receive the whole burst");
      break;
    }
    const double elapsed = Seconds(Clock::now() - start);
    ioState.SetIterationTime(elapsed);
    ioState.counters["events_per_second"] = kBurstEvents / elapsed;
  }
  FrameCounters(ioState, *frames);
}
BENCHMARK(BM_RawNatsBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawNatsSubscriberMemory(benchmark::State& ioState) {
  const auto subscribers = static_cast<int>(ioState.range(0));
  if (!Server().Running()) return ioState.SkipWithError(Server().Error().c_str());
  for (auto _ : ioState)
    CountPerOne(ioState, subscribers, [&] {
      std::unique_ptr<RawFanOut> fanOut;
      try {
        fanOut = std::make_unique<RawFanOut>(subscribers);
      } catch (const std::exception& error) {
        ioState.SkipWithError(error.what());
      }
      return fanOut;
    });
}
BENCHMARK(BM_RawNatsSubscriberMemory)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
