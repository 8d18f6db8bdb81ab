// A participant of its own, made current, with traces captured: the frame
// that most unit tests of the module run in.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"
#include "vel/testing/Faults.h"

namespace vel {

// A status as a failed check shows it.
inline void PrintTo(const Status& iStatus, std::ostream* oOut) {
  *oOut << (iStatus ? "ok" : iStatus.Why());
}

}  // namespace vel

namespace vel::testing {

// What a test needs done, or its value: a failure throws, which fails the
// test with its reason.
inline void Must(const Status& iDone) {
  if (!iDone) throw std::runtime_error(iDone.Why());
}
template <class T>
T Must(Expected<T> iResult) {
  Must(iResult.GetStatus());
  return std::move(*iResult);
}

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

// Defines a document that a test gives: a definition refused fails the test.
void Define(DocumentLibrary& ioLibrary, DocumentDefinition iDefinition);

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
