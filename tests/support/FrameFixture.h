// A participant of its own, made current, with traces captured: the frame
// that most unit tests of the module run in.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"
#include "vel/testing/Faults.h"

namespace vel::testing {

// One field of a message composed by a test: an int or a string.
struct Field {
  Field(int iValue) : isInt(true), value(iValue) {}        // NOLINT: reads as a field
  Field(const char* iText) : isInt(false), text(iText) {}  // NOLINT: reads as a field
  bool isInt;
  int value = 0;
  std::string text;
};

// The bytes of a message holding the fields in order, as the platform's
// streamer composes them.
std::string Compose(std::initializer_list<Field> iFields);

// Ends the child process of a death test: 0 when every check held, else 1
// with the failures on standard error, where the parent shows them.
[[noreturn]] void EndChild();

// A document library with "Bracket" (kind Part: Body/Pad, Body/Pocket, Sketch)
// and "Gearbox" (kind Product: Shaft, Housing/Cover).
const DocumentLibrary& SampleLibrary();

class FrameFixture : public ::testing::Test {
 protected:
  FrameFixture();
  ~FrameFixture() override;

  // Opens the document in a new shared (or private) window that becomes current.
  VELFrmWindow* Open(const std::string& iDocument, bool iShared = true);
  // The path element of the entity with that identifier in an open document.
  VELPathElement* NewPath(const std::string& iIdentifier);

  const std::vector<std::string>& Lines() const { return trace.Lines(); }
  bool Traced(const std::string& iLine) const { return trace.Contains(iLine); }

  std::unique_ptr<Participant> participant;
  TraceBuffer trace;

 private:
  std::unique_ptr<CurrentParticipantScope> _scope;
};

}  // namespace vel::testing
