// The studio on Qt's offscreen screen, tracing off, a leader and two
// observers in one process:
// - a leader's click in a document's tree until every observer's tree shows
//   it, p50 and p99; baseline: the same selection through coreview's runner,
//   without windows;
// - the observers' trees following 10,000 rows of a 100,000-entity document:
//   the tree's own part, from the selection set's notification to the tree
//   showing the rows; baseline: Qt's QItemSelectionModel::select of the same
//   rows on the same tree;
// - the same selection end to end, the leader's command until every
//   observer's tree shows it; baseline: the same command through coreview's
//   runner, without windows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSignalBlocker>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "Display.h"
#include "DocumentWindow.h"
#include "EmbeddedReview.h"
#include "EmbeddedShownReview.h"
#include "EntityTreeModel.h"
#include "Gestures.h"
#include "ParticipantWindow.h"
#include "Platform.h"
#include "Runner.h"
#include "Studio.h"
#include "StudioMain.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Participant.h"

namespace {

using Clock = std::chrono::steady_clock;
using coreview::Command;
using coreview::Verb;

constexpr int kEntities = 100000;
constexpr int kEvery = 10;  // 10,000 rows

double Seconds(Clock::duration iDuration) {
  return std::chrono::duration<double>(iDuration).count();
}

// What the timelines write goes nowhere.
std::ostream& Nowhere() {
  static std::ostream* const nowhere = new std::ostream(nullptr);
  return *nowhere;
}

Command Line(const std::string& iLine) {
  return bench::Must(coreview::ParseLine(iLine)).value();
}

// "Big": kEntities features "Body/F<i>".
Command BigDocument() {
  Command command;
  command.verb = Verb::Document;
  command.text = "document Big Part";
  command.args = {"Big", "Part"};
  for (int i = 0; i < kEntities; ++i) command.args.push_back("Body/F" + std::to_string(i));
  return command;
}

// Every kEvery-th feature from iFirst on.
std::vector<std::string> Rows(int iFirst) {
  std::vector<std::string> paths;
  for (int i = iFirst; i < kEntities; i += kEvery)
    paths.push_back("Big/Body/F" + std::to_string(i));
  return paths;
}

// The studio with its windows shown, a co-review running.
struct Shown {
  explicit Shown(const std::vector<Command>& iCommands) {
    studio.Show();
    for (const Command& command : iCommands) Run(command);
  }
  // Answers whether the command ran.
  bool Run(const Command& iCommand) {
    bool ran = false;
    bool failed = false;
    review->Submit("bench", iCommand, [&](const vel::Status& iDone) {
      ran = true;
      failed = !iDone;
    });
    while (!ran) QApplication::processEvents();
    return !failed;
  }
  QTreeView& Tree(const std::string& iParticipant, const std::string& iWindow) {
    return studio.WindowOf(iParticipant)->FindWindow(iWindow)->Tree();
  }
  QModelIndex Item(const std::string& iParticipant, const std::string& iWindow,
                   const std::string& iPath) {
    studio::DocumentWindow& window = *studio.WindowOf(iParticipant)->FindWindow(iWindow);
    return window.Model().IndexOf(
        studio.WindowOf(iParticipant)->Participant().ResolveOpenEntity(iPath));
  }
  // Whether every observer's tree shows exactly iCount rows, iPath among them.
  bool ObserversShow(const std::string& iWindow, const std::string& iPath, int iCount) {
    for (const char* observer : {"observer1", "observer2"}) {
      const QItemSelectionModel& selection = *Tree(observer, iWindow).selectionModel();
      if (!selection.isSelected(Item(observer, iWindow, iPath)) ||
          selection.selectedIndexes().size() != iCount)
        return false;
    }
    return true;
  }

  std::unique_ptr<studio::EmbeddedShownReview> review =
      bench::Must(studio::EmbeddedShownReview::Open(2, Nowhere(), Nowhere()));
  studio::Studio studio{*review};
};

// The same review as coreview holds it, without windows.
struct Host {
  explicit Host(const std::vector<Command>& iCommands) {
    for (const Command& command : iCommands) bench::Must(runner.Run("bench", command));
  }
  std::unique_ptr<coreview::EmbeddedReview> review = bench::Must(coreview::EmbeddedReview::Open(2));
  coreview::Runner runner{*review, Nowhere(), Nowhere()};
};

const char* const kClicked[] = {"Bracket/Body/Pad.1", "Bracket/Body/Pocket.2"};

void BM_StudioTreeClick(benchmark::State& ioState) {
  Shown shown({Line("start"), Line("leader open Bracket")});
  QTreeView& tree = shown.Tree("leader", "Bracket");
  std::vector<double> latencies;
  int next = 0;
  for (auto _ : ioState) {
    const char* path = kClicked[next ^= 1];
    const QPoint at = tree.visualRect(shown.Item("leader", "Bracket", path)).center();
    const Clock::time_point start = Clock::now();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    while (!shown.ObserversShow("Bracket", path, 1)) QApplication::processEvents();
    latencies.push_back(Seconds(Clock::now() - start));
    ioState.SetIterationTime(latencies.back());
  }
  bench::Percentiles(ioState, latencies);
}
BENCHMARK(BM_StudioTreeClick)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_HostSelect(benchmark::State& ioState) {
  Host host({Line("start"), Line("leader open Bracket")});
  const Command commands[] = {Line(std::string("leader select ") + kClicked[0]),
                              Line(std::string("leader select ") + kClicked[1])};
  std::vector<double> latencies;
  int next = 0;
  for (auto _ : ioState) {
    const Clock::time_point start = Clock::now();
    if (!host.runner.Run("bench", commands[next ^= 1]))
      return ioState.SkipWithError("the selection was refused");
    latencies.push_back(Seconds(Clock::now() - start));
    ioState.SetIterationTime(latencies.back());
  }
  if (host.review->States().back().selection.size() != 1)
    ioState.SkipWithError("the observer does not show the selection");
  bench::Percentiles(ioState, latencies);
}
BENCHMARK(BM_HostSelect)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

const std::vector<Command>& BigReview() {
  static const auto* commands =
      new std::vector<Command>{BigDocument(), Line("start"), Line("leader open Big")};
  return *commands;
}

// The notification a selection set publishes when the rows are added.
VELCSOChangeNotification* Added(vel::Participant& iParticipant,
                                const std::vector<std::string>& iPaths) {
  auto* notification = new VELCSOChangeNotification();
  notification->AddedObjects.Reserve(static_cast<int>(iPaths.size()));
  for (const std::string& path : iPaths)
    notification->AddedObjects.Append(
        new VELPathElement(vel::Document::ChainTo(*iParticipant.ResolveOpenEntity(path))));
  return notification;
}

// Between two measurements: no gesture of the tree's, no repaint.
void Clear(QItemSelectionModel& ioSelection) {
  const QSignalBlocker quiet(&ioSelection);
  ioSelection.clearSelection();
}

void BM_TreeFollows10k(benchmark::State& ioState) {
  Shown shown(BigReview());
  studio::DocumentWindow& window = *shown.studio.WindowOf("observer1")->FindWindow("Big");
  // The set holds the rows, as when it publishes their addition.
  VELCSOChangeNotification* change =
      Added(shown.studio.WindowOf("observer1")->Participant(), Rows(0));
  VELCSO& set = *window.FrameWindow()->GetEditor().GetCSO();
  for (VELBaseUnknown* row : change->AddedObjects) set.AddElement(row, 0);
  QItemSelectionModel& selection = *window.Tree().selectionModel();
  for (auto _ : ioState) {
    Clear(selection);
    const Clock::time_point start = Clock::now();
    window.Follower().OnChange(nullptr, nullptr, change, nullptr, 0);
    ioState.SetIterationTime(Seconds(Clock::now() - start));
  }
  if (selection.selectedIndexes().size() != kEntities / kEvery)
    ioState.SkipWithError("the tree does not show the rows");
  set.Empty(0);
  change->Release();
}
BENCHMARK(BM_TreeFollows10k)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_QtSelect10k(benchmark::State& ioState) {
  Shown shown(BigReview());
  // The same kind of tree on the same document, shown alike, that nothing
  // else listens to.
  QTreeView& observers = shown.Tree("observer1", "Big");
  studio::EntityTreeModel model(
      *shown.studio.WindowOf("observer1")->Participant().FindLoadedDocument("Big"));
  QTreeView tree;
  tree.setModel(&model);
  tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree.setUniformRowHeights(true);
  tree.expandToDepth(0);
  tree.resize(observers.size());
  tree.show();
  QItemSelection rows;
  for (const std::string& path : Rows(0)) {
    const QModelIndex index =
        model.IndexOf(shown.studio.WindowOf("observer1")->Participant().ResolveOpenEntity(path));
    rows.select(index, index);
  }
  QItemSelectionModel& selection = *tree.selectionModel();
  for (auto _ : ioState) {
    Clear(selection);
    const Clock::time_point start = Clock::now();
    selection.select(rows, QItemSelectionModel::Select);
    ioState.SetIterationTime(Seconds(Clock::now() - start));
  }
  if (selection.selectedIndexes().size() != kEntities / kEvery)
    ioState.SkipWithError("the tree does not show the rows");
}
BENCHMARK(BM_QtSelect10k)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Two sets of rows in turn, so that every command replaces the selection.
const Command& Select10k(int iTurn) {
  static const auto* commands =
      new std::vector<Command>{studio::gestures::Act("leader", Verb::Select, Rows(0)),
                               studio::gestures::Act("leader", Verb::Select, Rows(kEvery / 2))};
  return (*commands)[static_cast<std::size_t>(iTurn)];
}

void BM_StudioSelect10k(benchmark::State& ioState) {
  Shown shown(BigReview());
  int next = 0;
  for (auto _ : ioState) {
    next ^= 1;
    const Clock::time_point start = Clock::now();
    if (!shown.Run(Select10k(next))) ioState.SkipWithError("the selection was refused");
    while (!shown.ObserversShow("Big", Select10k(next).args.back(), kEntities / kEvery))
      QApplication::processEvents();
    ioState.SetIterationTime(Seconds(Clock::now() - start));
  }
}
BENCHMARK(BM_StudioSelect10k)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_HostSelect10k(benchmark::State& ioState) {
  Host host(BigReview());
  int next = 0;
  for (auto _ : ioState) {
    next ^= 1;
    const Clock::time_point start = Clock::now();
    if (!host.runner.Run("bench", Select10k(next)))
      return ioState.SkipWithError("the selection was refused");
    ioState.SetIterationTime(Seconds(Clock::now() - start));
  }
  if (host.review->States().back().selection.size() != kEntities / kEvery)
    ioState.SkipWithError("the observer does not show the rows");
}
BENCHMARK(BM_HostSelect10k)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Headless unless a platform is named.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return bench::RunInApplication(argc, argv);
}
