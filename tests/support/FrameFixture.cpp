#include "support/FrameFixture.h"

#include <cstdio>
#include <cstdlib>

#include "vel/VELPathElement.h"
#include "vel/VELcoMessengerAdapter.h"

namespace vel::testing {

void EndChild() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).failed())
      std::fprintf(stderr, "%s:%d: %s\n", result->GetTestPartResult(i).file_name(),
                   result->GetTestPartResult(i).line_number(),
                   result->GetTestPartResult(i).message());
  std::fflush(stderr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

std::string Compose(std::initializer_list<Field> iFields) {
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  streamer->BeginStream();
  for (const Field& field : iFields) {
    if (field.isInt)
      streamer->StreamInt(field.value);
    else
      streamer->StreamString(field.text.c_str());
  }
  int length = 0;
  const char* buffer = streamer->EndStream(length);
  std::string bytes(buffer, static_cast<std::size_t>(length));
  streamer->ReleaseStreamBuffer();
  return bytes;
}

void Define(DocumentLibrary& ioLibrary, DocumentDefinition iDefinition) {
  const std::string name = iDefinition.name;
  if (const Status defined = ioLibrary.Define(std::move(iDefinition)); !defined)
    ADD_FAILURE() << "document " << name << ": " << defined.Why();
}

const DocumentLibrary& SampleLibrary() {
  static const DocumentLibrary library = [] {
    DocumentLibrary made;
    Define(made, {"Bracket", "Part", {"Body/Pad", "Body/Pocket", "Sketch"}});
    Define(made, {"Gearbox", "Product", {"Shaft", "Housing/Cover"}});
    return made;
  }();
  return library;
}

FrameFixture::FrameFixture() {
  faults::Reset();
  SetDevelopmentStage(1);
  SetTraceWithoutPointers(true);
  participant = std::make_unique<Participant>("leader", SampleLibrary());
  _scope = std::make_unique<CurrentParticipantScope>(participant.get());
}

FrameFixture::~FrameFixture() {
  faults::Reset();
  _scope.reset();
}

VELFrmWindow* FrameFixture::Open(const std::string& iDocument, bool iShared) {
  participant->nextWindowCollaborated = iShared;
  return participant->Layout().OpenWindow(*participant->LoadDocument(iDocument));
}

VELPathElement* FrameFixture::NewPath(const std::string& iIdentifier) {
  Entity* entity = participant->ResolveOpenEntity(iIdentifier);
  EXPECT_NE(entity, nullptr) << iIdentifier << " is not in an open document";
  return new VELPathElement(entity ? Document::ChainTo(*entity) : std::vector<const Entity*>{});
}

}  // namespace vel::testing
