// The selection messenger with large selections: the leader's ForceSynchro,
// the observer's apply of a replacement and of a delta, and both together in
// an embedded co-review. Every figure is also given per selected element
// ("per_element"); a linear cost keeps it flat from 1,000 to 1,000,000.
// Baseline: the same identifiers built in a vector and put in a hash set.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "BenchCommon.h"
#include "selection/VELAfrCollabSelection.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/run/CoReview.h"
#include "vel/run/Document.h"
#include "vel/run/Participant.h"
#include "vel/run/RunLoop.h"
#include "vel/run/Settings.h"

namespace {

using bench::BigLibrary;
using bench::OpenBig;
using bench::PerElement;
using bench::Release;
using vel::CurrentParticipantScope;
using vel::Participant;

// A leader and an observer, each with "Big" open and a selection messenger.
// Made once per size and kept for the process.
struct Pair {
  explicit Pair(int iCount)
      : count(iCount),
        leader("leader", BigLibrary(iCount, true)),
        observer("observer", BigLibrary(iCount, true)) {
    OpenBig(leader);
    OpenBig(observer);
    leader.SetOutbox([this](std::string_view, std::string_view iBytes) { sent.assign(iBytes); });
    {
      CurrentParticipantScope scope(&leader);
      leaderSelection = std::make_unique<VELAfrCollabSelection>();
      leaderSelection->AddLeaderCallbacks();
      VELListPtrVELPathElement paths = bench::BigPaths(0, count, count);
      VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
      for (int i = 1; i <= paths.Size(); ++i) set->AddElement(paths[i], i == paths.Size() ? 1 : 0);
      Release(paths);
      leaderSelection->ForceSynchro();
      replace = sent;
      VELListPtrVELPathElement selected = bench::BigPaths(0, count, count);
      VELListPtrVELPathElement spare = bench::BigPaths(count, count, count);
      leaderSelection->SendSelectionMessage(0, selected, spare);
      toSpare = sent;
      leaderSelection->SendSelectionMessage(0, spare, selected);
      toSelected = sent;
      Release(selected);
      Release(spare);
    }
    CurrentParticipantScope scope(&observer);
    observerSelection = std::make_unique<VELAfrCollabSelection>();
  }

  int count;
  Participant leader;
  Participant observer;
  std::unique_ptr<VELAfrCollabSelection> leaderSelection;
  std::unique_ptr<VELAfrCollabSelection> observerSelection;
  std::string sent;
  std::string replace;     // mode 1 with the whole selection
  std::string toSpare;     // mode 0: the selection out, the spare features in
  std::string toSelected;  // and back
};

Pair& PairOf(int iCount) {
  bench::Quiet();
  static auto* pairs = new std::map<int, std::unique_ptr<Pair>>();
  auto& pair = (*pairs)[iCount];
  if (!pair) pair = std::make_unique<Pair>(iCount);
  return *pair;
}

int Receive(VELAfrCollabSelection& iSelection, const std::string& iBytes) {
  return iSelection.ReceiveMessage(iBytes.data(), static_cast<int>(iBytes.size()));
}

void BM_LeaderForceSynchro(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  Pair& pair = PairOf(count);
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
  Pair& pair = PairOf(count);
  CurrentParticipantScope scope(&pair.observer);
  VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  for (auto _ : ioState) benchmark::DoNotOptimize(Receive(*pair.observerSelection, pair.replace));
  if (set->GetSize() != count)
    ioState.SkipWithError("the observer's selection is not the leader's");
  PerElement(ioState, count);
}

// Every apply removes the whole selection and adds as many other elements.
void BM_ObserverApplyDelta(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  Pair& pair = PairOf(count);
  CurrentParticipantScope scope(&pair.observer);
  VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  Receive(*pair.observerSelection, pair.replace);
  bool toSpare = true;
  for (auto _ : ioState) {
    benchmark::DoNotOptimize(
        Receive(*pair.observerSelection, toSpare ? pair.toSpare : pair.toSelected));
    toSpare = !toSpare;
  }
  if (set->GetSize() != count)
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
    VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
    for (int i = 1; i <= paths.Size(); ++i) set->AddElement(paths[i], i == paths.Size() ? 1 : 0);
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

// The same identifiers built in a vector, then inserted in a hash set.
void BM_HashSetBaseline(benchmark::State& ioState) {
  const int count = static_cast<int>(ioState.range(0));
  for (auto _ : ioState) benchmark::DoNotOptimize(bench::HashSetBaseline(count));
  PerElement(ioState, count);
}

void Sizes(benchmark::internal::Benchmark* ioBenchmark) {
  ioBenchmark->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LeaderForceSynchro)->Apply(Sizes);
BENCHMARK(BM_ObserverApplyReplace)->Apply(Sizes);
BENCHMARK(BM_ObserverApplyDelta)->Apply(Sizes);
BENCHMARK(BM_CoReviewForceSynchro)->Apply(Sizes);
BENCHMARK(BM_HashSetBaseline)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
