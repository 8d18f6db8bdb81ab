#include "Demo.h"

#include "Limits.h"

namespace coreview {
namespace {

// A plate with more holes than a selection message replaces at once.
constexpr int kHoles = 60;

std::string Holes(const char* iPrefix) {
  std::string holes;
  for (int i = 1; i <= kHoles; ++i)
    holes += std::string(" ") + iPrefix + "Hole." + std::to_string(i);
  return holes;
}

}  // namespace

std::string DemoScript(int iObservers) {
  // With as many observers as may take part, none joins late: a forced
  // synchronization brings them in step instead.
  const std::string lateJoiner =
      iObservers < kMaxObservers
          ? "## A late joiner opens the shared documents and is brought in step by a forced "
            "synchronization\njoin\n"
          : "## No late joiner: " + std::to_string(kMaxObservers) +
                " observers take part already; a forced synchronization brings them in step\n"
                "sync\n";
  return R"(## The co-review starts before the leader has opened anything
start

## The leader opens a shared window: every observer opens the document too
leader open Bracket

## Selection: one replacement, then an addition and a removal
leader select Bracket/Body/Pad.1 Bracket/Body/Pocket.2
leader select-add Bracket/Body/Hole.4
leader select-remove Bracket/Body/Pad.1

## UI activation: the leader edits an object, then runs the activate command on another
leader edit Bracket/Body/Pocket.2
leader activate-command Bracket/Body/Fillet.3

## Workbench and workshop
leader workbench PartDesign
leader workshop Sketcher

## A second shared window and a large selection in it, sent as a change
document Plate Part)" +
         Holes("") + R"(
leader open Plate
leader select)" +
         Holes("Plate/") + R"(

## Closing a shared window closes it on every observer
leader close Plate

## A private window: the observers are told, and keep the last shared window
leader open BracketDrawing private
leader activate Bracket

)" + lateJoiner +
         R"(expect inStep true

## Observers follow: the observer mode refuses them the commands that would change the review
observer1 close Bracket
observer1 edit Bracket/Body/Pad.1

## The end of the co-review: every window loses its collaboration id
end
expect inStep true
expect leader windows.id [-1,-1]
)";
}

}  // namespace coreview
