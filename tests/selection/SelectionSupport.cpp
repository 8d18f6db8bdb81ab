#include "SelectionSupport.h"

#include "support/FrameFixture.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELcoMessengerAdapter.h"

namespace vel::testing {

const DocumentLibrary& SelectionLibrary() {
  static const DocumentLibrary library = [] {
    DocumentLibrary made;
    Define(made, {"Bracket", "Part", {"Body/Pad", "Body/Pocket", "Sketch"}});
    Define(made, {"Gearbox", "Product", {"Shaft", "Housing/Cover"}});
    DocumentDefinition plate{"Plate", "Part", {}};
    for (int hole = 1; hole <= 60; ++hole) plate.entities.push_back("Hole" + std::to_string(hole));
    Define(made, plate);
    return made;
  }();
  return library;
}

Ids Holes(int iFirst, int iCount) {
  Ids ids;
  for (int hole = iFirst; hole < iFirst + iCount; ++hole)
    ids.push_back("Plate/Hole" + std::to_string(hole));
  return ids;
}

void PrintTo(const SelectionMessage& iMessage, std::ostream* oStream) {
  const auto list = [&](const Ids& iIds) {
    *oStream << "[";
    for (const std::string& id : iIds) *oStream << " " << id;
    *oStream << " ]";
  };
  *oStream << "version " << iMessage.version << " mode " << iMessage.mode << " ";
  list(iMessage.first);
  if (iMessage.second) list(*iMessage.second);
}

namespace {

Ids ReadList(VELIBBStreamer* iStreamer, bool& ioGood) {
  VELRTCMsgVersionInfo version;
  VELListPtrVELPathElement list;
  Ids ids;
  if (FAILED(
          VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(iStreamer, version, list, 0)))
    ioGood = false;
  for (VELPathElement* path : list) ids.push_back(path->Identifier());
  return ids;
}

}  // namespace

SelectionMessage Decode(const std::string& iBytes) {
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  SelectionMessage message;
  EXPECT_EQ(streamer->BeginUnstream(iBytes.data(), static_cast<int>(iBytes.size())), S_OK);
  bool good = SUCCEEDED(streamer->UnstreamInt(message.version)) &&
              SUCCEEDED(streamer->UnstreamInt(message.mode));
  message.first = ReadList(streamer.Get(), good);
  if (message.mode == 0) message.second = ReadList(streamer.Get(), good);
  EXPECT_TRUE(good) << "a field of the message is missing";
  EXPECT_EQ(streamer->EndUnstream(), S_OK) << "the message holds more than its fields";
  return message;
}

Ids Members(VELCSO& iSet) {
  Ids ids;
  iSet.InitElementList();
  for (VELBaseUnknown* member; (member = iSet.NextElement());)
    ids.push_back(member->IsAKindOf("VELPathElement")
                      ? static_cast<VELPathElement*>(member)->Identifier()
                      : std::string("<") + member->IsA() + ">");
  return ids;
}

SelectionFixture::SelectionFixture() {
  faults::Reset();
  SetDevelopmentStage(1);
  SetTraceWithoutPointers(true);
  SetProjectActivationLevel(1);
  SetEnvironmentVariable("UI_COLLABSelection", std::nullopt);
  _sender = std::make_unique<Participant>("sender", SelectionLibrary());
  {
    CurrentParticipantScope scope(_sender.get());
    for (const std::string& name : SelectionLibrary().Names())
      _sender->Layout().OpenWindow(*_sender->LoadDocument(name));
  }
  participant = std::make_unique<Participant>("leader", SelectionLibrary());
  _scope = std::make_unique<CurrentParticipantScope>(participant.get());
}

SelectionFixture::~SelectionFixture() {
  faults::Reset();
  _scope.reset();
}

VELFrmWindow* SelectionFixture::Open(const std::string& iDocument, bool iShared) {
  participant->nextWindowCollaborated = iShared;
  return participant->Layout().OpenWindow(*participant->LoadDocument(iDocument));
}

VELPathElement* SelectionFixture::NewPath(const std::string& iIdentifier) {
  Entity* entity = Participant::Current()->ResolveOpenEntity(iIdentifier);
  EXPECT_NE(entity, nullptr) << iIdentifier << " is not in an open document";
  return new VELPathElement(entity ? Document::ChainTo(*entity) : std::vector<const Entity*>{});
}

VELCSO& SelectionFixture::CurrentSet() {
  VELFrmEditor* editor = VELFrmEditor::GetCurrentEditor();
  EXPECT_NE(editor, nullptr);
  return *editor->GetCSO();
}

void SelectionFixture::Add(const Ids& iIds, int iNotify) {
  for (std::size_t i = 0; i < iIds.size(); ++i) {
    VELPathElement* path = NewPath(iIds[i]);
    CurrentSet().AddElement(path, i + 1 == iIds.size() ? iNotify : 0);
    path->Release();
  }
}

void SelectionFixture::Remove(const Ids& iIds, int iNotify) {
  for (std::size_t i = 0; i < iIds.size(); ++i) {
    VELPathElement* path = NewPath(iIds[i]);
    CurrentSet().RemoveElement(path, i + 1 == iIds.size() ? iNotify : 0);
    path->Release();
  }
}

std::string SelectionFixture::Compose(const SelectionMessage& iMessage) {
  CurrentParticipantScope scope(_sender.get());
  const auto list = [](const Ids& iIds) {
    VELListPtrVELPathElement paths;
    for (const std::string& id : iIds) {
      Entity* entity = Participant::Current()->ResolveOpenEntity(id);
      EXPECT_NE(entity, nullptr) << id;
      if (entity) paths.Append(new VELPathElement(Document::ChainTo(*entity)));
    }
    return paths;
  };
  VELListPtrVELPathElement first = list(iMessage.first);
  VELListPtrVELPathElement second = list(iMessage.second.value_or(Ids{}));
  VELIBBStreamer_var streamer;
  VELcoMessengerAdapter::GetAStreamer(streamer);
  streamer->BeginStream();
  streamer->StreamInt(iMessage.version);
  streamer->StreamInt(iMessage.mode);
  VELcoMessengerAdapter::StreamIdentifiableEntityPathList(streamer.Get(), first, 0);
  if (iMessage.second)
    VELcoMessengerAdapter::StreamIdentifiableEntityPathList(streamer.Get(), second, 0);
  int length = 0;
  const char* buffer = streamer->EndStream(length);
  std::string bytes(buffer, static_cast<std::size_t>(length));
  streamer->ReleaseStreamBuffer();
  for (VELPathElement* path : first) path->Release();
  for (VELPathElement* path : second) path->Release();
  return bytes;
}

}  // namespace vel::testing
