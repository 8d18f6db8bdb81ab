// A window event end to end in embedded mode, tracing off: the leader makes
// another shared window current and the run loop carries what that sends to
// the observer, which makes the matching window current. Baseline: the same
// bytes copied and handed to a receiver that does nothing.
//
// And the development-stage test that guards every trace line: its cost with
// tracing off, and how many of them one window event makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "core/VELAfrCollabTrace.h"
#include "vel/VELFrmLayout.h"
#include "vel/run/CoReview.h"
#include "vel/run/Document.h"
#include "vel/run/Participant.h"
#include "vel/run/RunLoop.h"
#include "vel/run/Settings.h"

namespace {

using vel::Participant;

// A running co-review of a leader and an observer, both with "Left" and
// "Right" open in shared windows.
struct TwoWindows {
  TwoWindows() {
    bench::Quiet();
    review.Start();
    for (const char* document : {"Left", "Right"})
      review.Act(leader, [&] {
        leader.nextWindowCollaborated = true;
        leader.Layout().OpenWindow(leader.LoadDocument(document));
      });
    windows[0] = leader.Layout().FindWindow("Left");
    windows[1] = leader.Layout().FindWindow("Right");
  }
  TwoWindows(const TwoWindows&) = delete;
  TwoWindows& operator=(const TwoWindows&) = delete;
  ~TwoWindows() { review.End(); }

  // The leader makes the other window current; everything it sent is delivered.
  void Event() {
    next ^= 1;
    review.Act(leader, [this] { leader.Layout().SetCurrentWindow(windows[next]); });
  }

  bool InStep() {
    VELFrmWindow* mine = leader.Layout().GetCurrentWindow();
    VELFrmWindow* theirs = observer.Layout().GetCurrentWindow();
    return mine && theirs && mine->GetName() == theirs->GetName();
  }

  vel::RunLoop loop;
  vel::EmbeddedCoReview review{bench::TwoDocuments(), loop};
  Participant& leader = review.AddParticipant("leader");
  Participant& observer = review.AddParticipant("observer");
  VELFrmWindow* windows[2] = {nullptr, nullptr};
  int next = 1;
};

void BM_WindowEvent(benchmark::State& ioState) {
  TwoWindows pair;
  const long received = pair.observer.Record().messagesReceived;
  for (auto _ : ioState) pair.Event();
  const long messages = pair.observer.Record().messagesReceived - received;
  if (!pair.InStep()) ioState.SkipWithError("the observer's current window is not the leader's");
  if (messages < static_cast<long>(ioState.iterations()))
    ioState.SkipWithError("an event reached the observer without a message");
  ioState.counters["messages_per_event"] =
      static_cast<double>(messages) / static_cast<double>(ioState.iterations());
  // Each line traced with tracing on is one test of the development stage
  // with tracing off: every trace helper tests once and writes one line.
  vel::TraceBuffer lines;
  vel::SetDevelopmentStage(1);
  pair.Event();
  vel::SetDevelopmentStage(0);
  ioState.counters["stage_tests_per_event"] = static_cast<double>(lines.Lines().size());
}
BENCHMARK(BM_WindowEvent);

// Never inlined, and called through a pointer the compiler cannot follow.
[[gnu::noinline]] void Ignore(const char* iBytes, std::size_t iLength) {
  benchmark::DoNotOptimize(iBytes);
  benchmark::DoNotOptimize(iLength);
}

void BM_WindowEventBytes(benchmark::State& ioState) {
  // The messages one event sends, as the leader's frame hands them out.
  std::vector<std::string> sent;
  {
    TwoWindows pair;
    pair.leader.Record().recordSentMessages = true;
    pair.Event();
    for (const auto& message : pair.leader.Record().sent) sent.push_back(message.bytes);
  }
  if (sent.empty()) {
    ioState.SkipWithError("the event sent nothing");
    return;
  }
  void (*receiver)(const char*, std::size_t) = &Ignore;
  benchmark::DoNotOptimize(receiver);
  char copy[256];
  std::size_t bytes = 0;
  for (const auto& message : sent) bytes += message.size();
  if (bytes > sizeof copy) {
    ioState.SkipWithError("messages larger than the copy buffer");
    return;
  }
  for (auto _ : ioState) {
    for (const auto& message : sent) {
      std::copy_n(message.data(), message.size(), copy);
      benchmark::ClobberMemory();
      receiver(copy, message.size());
    }
  }
  ioState.counters["bytes_per_event"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WindowEventBytes);

// One guarded trace line of the module with tracing off: the development
// stage is asked and says no.
void BM_DevelopmentStageTest(benchmark::State& ioState) {
  bench::Quiet();
  for (auto _ : ioState) VELAfrCollabTraceLine("--> VELAfrCollabFrmWindow::ReceiveMessage");
}
BENCHMARK(BM_DevelopmentStageTest);

// Baseline: a call of a function that does nothing.
void BM_EmptyCall(benchmark::State& ioState) {
  void (*call)(const char*, std::size_t) = &Ignore;
  benchmark::DoNotOptimize(call);
  for (auto _ : ioState) call("--> VELAfrCollabFrmWindow::ReceiveMessage", 0);
}
BENCHMARK(BM_EmptyCall);

}  // namespace

BENCHMARK_MAIN();
