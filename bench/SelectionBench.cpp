// The selection messenger with large selections: the leader's ForceSynchro,
// the observer's apply of a replacement and of a delta, and both together in
// an embedded co-review. Every figure is also given per selected element
// ("per_element"); a linear cost keeps it flat from 1,000 to 1,000,000.
// Baseline: a minimal hand-written apply into an absl::flat_hash_set.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "BenchCommon.h"
#include "FlatHashSetSelection.h"
#include "SelectionPair.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"

namespace {

using bench::BigLibrary;
using bench::OpenBig;
using bench::PerElement;
using bench::Release;
using bench::SelectionPair;
using vel::CurrentParticipantScope;
using vel::Participant;

// Made once per size and kept for the process.
SelectionPair& PairOf(int iCount) {
  bench::Quiet();
  static auto* pairs = new std::map<int, std::unique_ptr<SelectionPair>>();
  auto& pair = (*pairs)[iCount];
  if (!pair) pair = std::make_unique<SelectionPair>(iCount);
  return *pair;
}

void BM_LeaderForceSynchro(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  SelectionPair& pair = PairOf(count);
  CurrentParticipantScope scope(&pair.leader);
  for (auto _ : ioState) {
    benchmark::DoNotOptimize(pair.leaderSelection->ForceSynchro());
    benchmark::DoNotOptimize(pair.sent.data());
  }
  if (pair.sent != pair.replace) ioState.SkipWithError("the leader sent another message");
  PerElement(ioState, count);
}

void BM_ObserverApplyReplace(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  SelectionPair& pair = PairOf(count);
  CurrentParticipantScope scope(&pair.observer);
  for (auto _ : ioState) benchmark::DoNotOptimize(pair.ReceiveOnObserver(pair.replace));
  if (pair.ObserverSet().GetSize() != count)
    ioState.SkipWithError("the observer's selection is not the leader's");
  PerElement(ioState, count);
}

// Every apply removes the whole selection and adds as many other elements.
void BM_ObserverApplyDelta(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  SelectionPair& pair = PairOf(count);
  CurrentParticipantScope scope(&pair.observer);
  pair.ReceiveOnObserver(pair.replace);
  bool toSpare = true;
  for (auto _ : ioState) {
    benchmark::DoNotOptimize(pair.ReceiveOnObserver(toSpare ? pair.toSpare : pair.toSelected));
    toSpare = !toSpare;
  }
  if (pair.ObserverSet().GetSize() != count)
    ioState.SkipWithError("the observer's selection is not the leader's");
  PerElement(ioState, 2 * count);
}

// ForceSynchro on the leader, carried to the observer and applied there.
void BM_CoReviewForceSynchro(benchmark::State& ioState) {
  bench::Quiet();
  const int count = static_cast<int>(ioState.range(0));
  vel::RunLoop loop;
  vel::EmbeddedCoReview review(BigLibrary(count), loop);
  Participant& leader = review.AddParticipant("leader");
  Participant& observer = review.AddParticipant("observer");
  review.Start();
  review.Act(leader, [&] { OpenBig(leader); });
  review.Act(leader, [&] {
    VELListPtrVELPathElement paths = bench::BigPaths(0, count, count);
    bench::SelectAll(paths);
    Release(paths);
  });
  VELIcoMessenger* selection = review.MessengersOf(leader).Find("VELAfrCollabSelection");
  for (auto _ : ioState) review.Act(leader, [&] { selection->ForceSynchro(); });
  {
    CurrentParticipantScope scope(&observer);
    VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
    if (!editor || editor->GetCSO()->GetSize() != count)
      ioState.SkipWithError("the observer's selection is not the leader's");
  }
  review.End();
  PerElement(ioState, count);
}

// The hand-written apply of the same selection on the observer: its
// identifiers decoded and resolved, their entities put in order and in an
// absl::flat_hash_set.
void BM_FlatHashSetApply(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  SelectionPair& pair = PairOf(count);
  CurrentParticipantScope scope(&pair.observer);
  bench::FlatHashSetSelection selection;
  long size = 0;
  for (auto _ : ioState)
    benchmark::DoNotOptimize(size = selection.Apply(pair.observer, pair.identifiers));
  if (size != count) ioState.SkipWithError("the hand-written selection is not the leader's");
  PerElement(ioState, count);
}

void Sizes(benchmark::internal::Benchmark* ioBenchmark) {
  ioBenchmark->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LeaderForceSynchro)->Apply(Sizes);
BENCHMARK(BM_ObserverApplyReplace)->Apply(Sizes);
BENCHMARK(BM_ObserverApplyDelta)->Apply(Sizes);
BENCHMARK(BM_CoReviewForceSynchro)->Apply(Sizes);
BENCHMARK(BM_FlatHashSetApply)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
