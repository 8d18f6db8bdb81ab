// What the selection suites share: a library with documents large enough for
// the replace limit, a participant that composes messages as a leader would,
// and the reading of a sent selection message back into identifiers.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vel/VELCSO.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"
#include "vel/testing/Faults.h"

namespace vel::testing {

using Ids = std::vector<std::string>;
using TraceLines = std::vector<std::string>;

// "Bracket" (Part: Body, Body/Pad, Body/Pocket, Sketch), "Gearbox" (Product:
// Shaft, Housing/Cover) and "Plate" (Part: Hole1 to Hole60).
const DocumentLibrary& SelectionLibrary();

// "Plate/Hole1" to "Plate/Hole<iCount>", starting at iFirst.
Ids Holes(int iFirst, int iCount);

// A selection message: the version, the mode and the lists as identifiers.
// Composing writes the second list only when it is given.
struct SelectionMessage {
  int version = 0;
  int mode = 0;
  Ids first;
  std::optional<Ids> second;
  friend bool operator==(const SelectionMessage&, const SelectionMessage&) = default;
};
void PrintTo(const SelectionMessage& iMessage, std::ostream* oStream);

// Reads a message back as the selection message layout gives it: the second
// list only for mode 0. Paths are resolved in the current participant. Fails
// the test when a field is missing or bytes are left over.
SelectionMessage Decode(const std::string& iBytes);

// The identifiers of a selection set's members, in its order; other objects
// show as "<ClassName>".
Ids Members(VELCSO& iSet);

// A participant made current, with the selection switch on (the switch is read
// once per process: each test runs in a process of its own), traces captured,
// and a sender that has every document of the library open in shared windows.
class SelectionFixture : public ::testing::Test {
 public:
  SelectionFixture();
  ~SelectionFixture() override;

  VELFrmWindow* Open(const std::string& iDocument, bool iShared = true);
  // A new path element (one reference for the caller) to the entity of one of
  // the current participant's open documents.
  VELPathElement* NewPath(const std::string& iIdentifier);
  VELCSO& CurrentSet();
  // Adds or removes the paths on the current set; the last call passes iNotify.
  void Add(const Ids& iIds, int iNotify = 1);
  void Remove(const Ids& iIds, int iNotify = 1);

  // The bytes the leader would send for the message.
  std::string Compose(const SelectionMessage& iMessage);

  const TraceLines& Lines() const { return trace.Lines(); }

  std::unique_ptr<Participant> participant;
  TraceBuffer trace;

 private:
  std::unique_ptr<Participant> _sender;
  std::unique_ptr<CurrentParticipantScope> _scope;
};

}  // namespace vel::testing
