// A window event end to end in embedded mode, tracing off: the leader makes
// another shared window current and the run loop carries what that sends to
// the observer, which makes the matching window current. Baselines: the
// frame's own two activations without the module, and a minimal hand-written
// sync (WindowCases.h).
//
// And the development-stage test that guards every trace line: its cost with
// tracing off, and how many of them one window event makes.
#include <benchmark/benchmark.h>

#include "BenchCommon.h"
#include "WindowCases.h"
#include "core/VELAfrCollabTrace.h"
#include "vel/frame/Settings.h"

namespace {

// Out of line, so that a profile can collect the events alone
// (bench/profile).
template <class Case>
[[gnu::noinline]] void RunEvents(benchmark::State& ioState, Case& ioCase) {
  for (auto _ : ioState) ioCase.Event();
  if (!ioCase.InStep()) ioState.SkipWithError("the observer's current window is not the leader's");
}

void BM_WindowEvent(benchmark::State& ioState) {
  bench::ModuleWindows pair;
  const long received = pair.observer.Record().messagesReceived;
  RunEvents(ioState, pair);
  const long messages = pair.observer.Record().messagesReceived - received;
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

void BM_WindowFrameOnly(benchmark::State& ioState) {
  bench::FrameOnlyWindows frames;
  RunEvents(ioState, frames);
}
BENCHMARK(BM_WindowFrameOnly);

void BM_WindowHandWrittenSync(benchmark::State& ioState) {
  bench::HandWrittenSync sync;
  RunEvents(ioState, sync);
}
BENCHMARK(BM_WindowHandWrittenSync);

// One guarded trace line of the module with tracing off: the development
// stage is asked and says no. The test is inline where the line is traced;
// the stage is read again for every line, as between two lines of an event.
void BM_DevelopmentStageTest(benchmark::State& ioState) {
  bench::Quiet();
  for (auto _ : ioState) {
    VELAfrCollabTraceLine("--> VELAfrCollabFrmWindow::ReceiveMessage");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DevelopmentStageTest);

}  // namespace

BENCHMARK_MAIN();
