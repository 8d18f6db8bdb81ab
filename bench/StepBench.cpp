// A STEP assembly of 10,000 part instances (the sample rack.step): our import
// until the document and its entities are ready, against OpenCASCADE's bare
// reader (read and transfer into an XCAF document, the same modes); the
// memory each entity holds; and a selection of every part instance on the
// leader until every observer's selection set holds them, embedded, against
// a hand-written sync of the same selection (FlatHashSetSelection.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BareReader.h"
#include "BenchCommon.h"
#include "FlatHashSetSelection.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"
#include "vel/step/Import.h"

namespace {

const std::filesystem::path kRack = std::filesystem::path(VEL_STEP_SAMPLES) / "rack.step";
constexpr int kObservers = 2;

// Bytes the allocator has handed out and not taken back.
std::size_t BytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Imports once, so that what the first import sets up for good is not counted.
const std::shared_ptr<const vel::step::Model>& Rack() {
  static const auto model = bench::Must(vel::step::Import(kRack));
  return model;
}

std::vector<std::string> PartPaths() {
  std::vector<std::string> paths;
  for (const vel::step::ModelEntity& entity : Rack()->Entities())
    if (entity.kind == vel::step::EntityKind::Part) paths.push_back(entity.path);
  return paths;
}

void BM_StepImport(benchmark::State& ioState) {
  for (auto _ : ioState) {
    const auto model = bench::Must(vel::step::Import(kRack));
    const vel::Document document(model->Definition());
    benchmark::DoNotOptimize(document.EntityCount());
    if (document.EntityCount() != model->Entities().size() + 1)
      ioState.SkipWithError("the document lacks entities");
  }
}

void BM_StepBareReader(benchmark::State& ioState) {
  for (auto _ : ioState) {
    const vel::step::baseline::BareDocument document(kRack);
    benchmark::DoNotOptimize(document.LabelCount());
  }
}

// What one entity costs, held: the model (names, paths, shapes in place,
// colours) and the platform's document made from it.
void BM_StepMemory(benchmark::State& ioState) {
  Rack();
  for (auto _ : ioState) {
    const std::size_t before = BytesInUse();
    const auto model = bench::Must(vel::step::Import(kRack));
    const std::size_t withModel = BytesInUse();
    const vel::Document document(model->Definition());
    const std::size_t withDocument = BytesInUse();
    const auto entities = static_cast<double>(model->Entities().size());
    ioState.counters["model_bytes_per_entity"] = static_cast<double>(withModel - before) / entities;
    ioState.counters["document_bytes_per_entity"] =
        static_cast<double>(withDocument - withModel) / entities;
  }
}

// The XCAF document that OpenCASCADE's reader leaves, held, per entity of ours.
void BM_StepBareMemory(benchmark::State& ioState) {
  const auto entities = static_cast<double>(Rack()->Entities().size());
  { const vel::step::baseline::BareDocument warm(kRack); }
  for (auto _ : ioState) {
    const std::size_t before = BytesInUse();
    const vel::step::baseline::BareDocument document(kRack);
    ioState.counters["bytes_per_entity"] = static_cast<double>(BytesInUse() - before) / entities;
  }
}

void BM_StepSelectAllParts(benchmark::State& ioState) {
  bench::Quiet();
  vel::DocumentLibrary library;
  bench::Define(library, Rack()->Definition());
  const std::string name = Rack()->DocumentName();
  vel::RunLoop loop;
  vel::EmbeddedCoReview review(library, loop);
  vel::Participant& leader = review.AddParticipant("leader");
  for (int i = 1; i <= kObservers; ++i) review.AddParticipant("observer" + std::to_string(i));
  review.Start();
  review.Act(leader, [&] { leader.Layout().OpenWindow(*leader.LoadDocument(name)); });
  std::vector<VELPathElement*> paths;
  for (const std::string& path : PartPaths())
    paths.push_back(new VELPathElement(vel::Document::ChainTo(*leader.ResolveOpenEntity(path))));
  const auto select = [&](bool iAll) {
    VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
    set->Empty(iAll ? 0 : 1);
    if (!iAll) return;
    for (std::size_t i = 0; i < paths.size(); ++i)
      set->AddElement(paths[i], i + 1 == paths.size() ? 1 : 0);
  };
  for (auto _ : ioState) {
    ioState.PauseTiming();
    review.Act(leader, [&] { select(false); });
    ioState.ResumeTiming();
    review.Act(leader, [&] { select(true); });
  }
  for (vel::Participant* participant : review.Participants()) {
    vel::CurrentParticipantScope scope(participant);
    if (VELFrmEditor::GetCurrentEditor()->GetCSO()->GetSize() != static_cast<int>(paths.size()))
      ioState.SkipWithError("a selection set does not hold every part");
  }
  for (VELPathElement* path : paths) path->Release();
  review.End();
  bench::PerElement(ioState, static_cast<double>(paths.size()));
}

// The same selection by hand: the leader's entities put in its own selection
// and its message of their identifiers made, which each observer applies.
void BM_StepSelectionBaseline(benchmark::State& ioState) {
  bench::Quiet();
  vel::DocumentLibrary library;
  bench::Define(library, Rack()->Definition());
  const std::string name = Rack()->DocumentName();
  std::vector<std::unique_ptr<vel::Participant>> participants;
  for (int i = 0; i <= kObservers; ++i) {
    participants.push_back(std::make_unique<vel::Participant>(
        i == 0 ? std::string("leader") : "observer" + std::to_string(i), library));
    vel::CurrentParticipantScope scope(participants.back().get());
    participants.back()->Layout().OpenWindow(*participants.back()->LoadDocument(name));
  }
  std::vector<const vel::Entity*> parts;
  for (const std::string& path : PartPaths())
    parts.push_back(participants.front()->ResolveOpenEntity(path));
  std::vector<bench::FlatHashSetSelection> selections(participants.size());
  bool applied = true;
  for (auto _ : ioState) {
    selections.front().Select(parts);
    const std::string message = selections.front().Message();
    for (std::size_t i = 1; i < participants.size(); ++i)
      applied = applied &&
                selections[i].Apply(*participants[i], message) == static_cast<long>(parts.size());
  }
  if (!applied) ioState.SkipWithError("a hand-written selection does not hold every part");
  bench::PerElement(ioState, static_cast<double>(parts.size()));
}

BENCHMARK(BM_StepImport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StepBareReader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StepMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StepBareMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StepSelectAllParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepSelectionBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
