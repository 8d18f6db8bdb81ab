// The UI-activation messenger: the leader sends its current editor's UI-active
// path with the editor's type; an observer applies the path to an editor of
// the same type, or starts the frame's activate command. Every test runs in a
// process of its own; the fixture sets the project level before anything
// reads the switch, and the switched-off cases run in a fresh child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/FrameFixture.h"
#include "uiactivation/VELAfrCollabUIActivation.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"
#include "vel/VELcoMessengerAdapter.h"

namespace {

using vel::testing::EndChild;

using vel::testing::FrameFixture;
using TraceLines = std::vector<std::string>;

// A failure code other than E_FAIL, so that a test can tell a streamer's own code passed on from
// one the messenger or the streamer chose itself.
constexpr HRESULT kCode = static_cast<HRESULT>(0x80001234u);
// Travels in the editor-type field in place of a type name, and makes the observer start the
// activate command instead of applying the path.
constexpr const char* kJustStart = "JustStartVELFrmActivateCommand";
constexpr const char* kPad = "Bracket/Body/Pad";
constexpr const char* kCallbackEntry = "--> VELAfrCollabUIActivation::UIActiveObjectToBeModifiedCB";
constexpr const char* kCallbackExit = "<-- VELAfrCollabUIActivation::UIActiveObjectToBeModifiedCB";
// The space at the end belongs to the traced line; lines are compared whole.
constexpr const char* kSendEntry = "--> VELAfrCollabUIActivation::SendUIActivationMessage ";
constexpr const char* kSendExit = "<-- VELAfrCollabUIActivation::SendUIActivationMessage";
constexpr const char* kForceEntry = "--> VELAfrCollabUIActivation::ForceSynchro";
constexpr const char* kForceExit = "<-- VELAfrCollabUIActivation::ForceSynchro";
constexpr const char* kReceiveEntry = "--> VELAfrCollabUIActivation::ReceiveMessage";
constexpr const char* kReceiveExit = "<-- VELAfrCollabUIActivation::ReceiveMessage";
constexpr const char* kPathError = "ERROR UnstreamIdentifiableEntityPath";
constexpr const char* kOldVersion = "ERROR UnstreamString editorType length";
constexpr const char* kUnknown = "ERROR unknown Version";
constexpr const char* kStartSet = "Starting SetUIActiveObject";
constexpr const char* kWarning = "WARNING EndUnstream HR = S_FALSE";
constexpr const char* kOff = "Dravik variable not active";

std::string ReadType(const std::string& iType) {
  return "UnstreamString editorType = " + iType;
}

// The fields of a UI-activation message; a field left out is not written.
struct Fields {
  // The members stand in the order in which they are streamed. An absent field and an empty one
  // are different messages: an empty path is still written as a path, while an absent one leaves
  // nothing to read.
  std::optional<int> version;
  std::optional<std::string> path;  // an entity identifier; "" for an empty path
  std::optional<std::string> type;
};

// Counts the object-edition events of the frame layout services, and runs an
// action on each.
class EditionLog final : public VELEventSubscriber {
 public:
  // Counts first, then runs the action inside the notification, while the change that caused it is
  // still under way. This lets a test call the messenger in the middle of a ReceiveMessage.
  void OnEdition(VELCallbackInfo, void*, VELNotification*, VELSubscriberData, VELCallback) {
    ++editions;
    if (action) action();
  }
  int editions = 0;
  std::function<void()> action;
};

class UIActivationTest : public FrameFixture {
 protected:
  // The log subscribes here, before any test calls AddLeaderCallbacks, so its action runs ahead of
  // the messenger's callback. The messenger member is built before this body, and clearing the
  // trace last removes what its creation and the opening of the document wrote.
  UIActivationTest() {
    vel::SetProjectActivationLevel(1);
    participant->Record().recordSentMessages = true;
    Open("Bracket");
    AddCallback(&log, &participant->LayoutServices(), VELAfrFrameLayoutServices::AFR_OBJECT_EDITION,
                &EditionLog::OnEdition, nullptr);
    trace.Clear();
  }
  // The send cases set this global byte by hand, so it is put back before the frame is taken down.
  ~UIActivationTest() override { VELFrmActivateCommandIsActive = 0; }

  VELFrmEditor* Editor() { return VELFrmEditor::GetCurrentEditor(); }

  // Makes the entity UI-active in the current editor, as the user does.
  void MakeUIActive(const std::string& iIdentifier) {
    // Needs a current editor. The reference from NewPath is given back once the editor has been
    // told. The change is reported as an object edition, which reaches the log and, when
    // subscribed, the messenger's leader callback.
    VELPathElement* path = NewPath(iIdentifier);
    Editor()->SetUIActiveObject(*path);
    path->Release();
  }

  // Builds the bytes with the adapter's own streamer calls, so a test can leave out any field and
  // still have a message in the real format.
  std::string Compose(const Fields& iFields) {
    VELIBBStreamer_var streamer;
    VELcoMessengerAdapter::GetAStreamer(streamer);
    streamer->BeginStream();
    if (iFields.version) streamer->StreamInt(*iFields.version);
    if (iFields.path) {
      VELPathElement* path = iFields.path->empty() ? new VELPathElement() : NewPath(*iFields.path);
      VELcoMessengerAdapter::StreamIdentifiableEntityPath(streamer.Get(), *path, 0);
      path->Release();
    }
    if (iFields.type) streamer->StreamString(iFields.type->c_str());
    int length = 0;
    const char* buffer = streamer->EndStream(length);
    // The bytes are copied before the buffer is released, and by length, because the message holds
    // zero bytes.
    std::string bytes(buffer, static_cast<std::size_t>(length));
    streamer->ReleaseStreamBuffer();
    return bytes;
  }

  // The fields of a sent message, read as the expected ones say they come,
  // checked to hold nothing more.
  Fields Decode(const std::string& iBytes, const Fields& iExpected) {
    // The bytes do not say which fields they hold, so the expected fields decide whether a version
    // and a path are read; the type is always read. The reads must follow the order of writing. A
    // message with another shape shows up as a failed read or as bytes left over.
    Fields read;
    VELIBBStreamer_var reader;
    VELcoMessengerAdapter::GetAStreamer(reader);
    EXPECT_EQ(reader->BeginUnstream(iBytes.data(), static_cast<int>(iBytes.size())), S_OK);
    if (iExpected.version) {
      int version = -1;
      EXPECT_EQ(reader->UnstreamInt(version), S_OK);
      read.version = version;
    }
    if (iExpected.path) {
      VELPathElement path;
      VELRTCMsgVersionInfo info;
      EXPECT_EQ(VELcoMessengerAdapter::UnstreamIdentifiableEntityPath(reader.Get(), info, path, 0),
                S_OK);
      read.path = path.Identifier();
    }
    int count = 0;
    EXPECT_EQ(reader->UnstreamStringLength(count), S_OK);
    // The count includes the closing zero: "VELPartEditor" has 13 letters and a count of 14, and
    // the last character is dropped after reading. The minimum of 1 keeps pop_back valid when the
    // count could not be read.
    std::string type(static_cast<std::size_t>(count > 0 ? count : 1), '\0');
    EXPECT_EQ(reader->UnstreamString(type.data()), S_OK);
    type.pop_back();
    read.type = type;
    // EndUnstream gives S_FALSE when something is left unread, so S_OK here proves that the
    // message ends with the type.
    EXPECT_EQ(reader->EndUnstream(), S_OK);
    return read;
  }

  const std::vector<vel::SentMessage>& Sent() { return participant->Record().sent; }

  HRESULT Receive(const std::string& iMessage) {
    return messenger.ReceiveMessage(iMessage.data(), static_cast<int>(iMessage.size()));
  }

  // Without an editor the answer is a text that no path gives, to keep that state apart from an
  // editor whose UI-active path is empty.
  std::string UIActive() {
    VELFrmEditor* editor = Editor();
    return editor ? editor->GetUIActivePath().Identifier() : "<no editor>";
  }

  EditionLog log;
  VELAfrCollabUIActivation messenger;
};

// An absent field equals only an absent one, so a missing type does not pass for the empty type
// sent when there is no editor.
bool operator==(const Fields& iA, const Fields& iB) {
  return iA.version == iB.version && iA.path == iB.path && iA.type == iB.type;
}

// googletest calls this to describe a mismatch; a dash stands for an absent field, and an empty
// string prints as nothing.
void PrintTo(const Fields& iFields, std::ostream* oStream) {
  *oStream << "{version " << (iFields.version ? std::to_string(*iFields.version) : "-") << ", path "
           << iFields.path.value_or("-") << ", type " << iFields.type.value_or("-") << "}";
}

TEST_F(UIActivationTest, CreationAndDestructionAreTracedAndTheNameIsKept) {
  {
    // The inner block ends the messenger's life before the trace is read, so that both lines are
    // there. The fixture's own messenger was traced before the constructor cleared the trace.
    VELAfrCollabUIActivation other;
    EXPECT_STREQ(other.GetMessengerName(), "VELAfrCollabUIActivation");
    // Compares the two pointers, not the text: both messengers hand out the same stored name.
    EXPECT_EQ(other.GetMessengerName(), messenger.GetMessengerName());
    EXPECT_TRUE(other.IsMessengerActive());
  }
  EXPECT_EQ(Lines(), (TraceLines{"#VELAfrCollabUIActivation[00000000]",
                                 "~VELAfrCollabUIActivation[00000000]"}));
}

// Observer side.

struct ReceiveCase {
  const char* name;
  Fields message;
  // Runs after the message is composed, so it can either change the bytes or arm a streamer fault
  // that the composing must not meet.
  std::function<void(std::string&)> setUp;  // may change the message's bytes
  HRESULT result;
  TraceLines lines;  // between the entry line and the exit line
  // Empty when the message must leave the UI-active object alone; the test then also expects no
  // edition.
  std::string uiActive;
  // The last two members have defaults, so only the cases that start a command or close the editor
  // have to name them.
  int commands = 0;
  bool editor = true;
};

void PrintTo(const ReceiveCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class UIActivationReceiveTest : public UIActivationTest,
                                public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(UIActivationReceiveTest, AppliesByVersionAndEditorType) {
  const ReceiveCase& c = GetParam();
  // The order matters: the message is composed first, then changed or a fault armed, then the
  // editor closed if the case wants none. The trace and the count are cleared last, so what
  // follows comes from ReceiveMessage alone.
  std::string message = Compose(c.message);
  if (c.setUp) c.setUp(message);
  if (!c.editor) participant->Layout().CloseWindow(participant->Layout().GetCurrentWindow());
  trace.Clear();
  log.editions = 0;

  EXPECT_EQ(Receive(message), c.result);
  TraceLines lines{kReceiveEntry};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.push_back(kReceiveExit);
  EXPECT_EQ(Lines(), lines);
  if (c.editor) {
    EXPECT_EQ(UIActive(), c.uiActive);
  }
  // An applied path gives exactly one edition. Starting the activate command gives none here and
  // is counted separately.
  EXPECT_EQ(log.editions, c.uiActive.empty() ? 0 : 1);
  EXPECT_EQ(participant->Record().activateCommands, c.commands);
  // An observer never answers a message with one of its own.
  EXPECT_TRUE(Sent().empty());
}

// Writes a count into the editor-type field, which is the message's last.
std::function<void(std::string&)> ForgeTypeCount(unsigned int iCount, std::size_t iTypeSize) {
  // Takes copies of the arguments, because the function runs long after this call has returned.
  return [=](std::string& ioMessage) {
    // The message ends with a four-byte count and then the characters with their closing zero. For
    // "VELProductEditor" the text takes 17 bytes, so the count starts 21 bytes before the end.
    const std::size_t at = ioMessage.size() - iTypeSize - 4;
    // Lowest byte first: 18, one more than the 17 bytes present, becomes 12 00 00 00 in
    // hexadecimal, and 0x7fffffff becomes ff ff ff 7f.
    for (int i = 0; i < 4; ++i) ioMessage[at + i] = static_cast<char>(iCount >> (8 * i));
  };
}

// Calling this arms nothing yet; the fault is set when the returned function runs inside the test,
// so it cannot spill over into other cases.
std::function<void(std::string&)> Fault(const char* iOperation) {
  return [=](std::string&) { vel::faults::FailStreamerCall(iOperation, 1, kCode); };
}

// The fixture opens Bracket, whose editor is a VELPartEditor, so this message matches the
// observer's editor and the next one does not.
const Fields kSameType{2, kPad, "VELPartEditor"};
const Fields kOtherType{2, kPad, "VELProductEditor"};

// From version 2 on the type is read, and 3 is traced as unknown but handled like 2; below 2 the
// path is read and then dropped. If the type cannot be read, the path is applied and the error
// still returned: count_read_fails gives kCode with kPad active, while a type that is read and
// differs changes nothing. A failed version read is traced but gives S_OK. Trouble in EndUnstream
// comes back as S_FALSE, whatever code the streamer gave, and does not undo the applied path.
INSTANTIATE_TEST_SUITE_P(
    Messages, UIActivationReceiveTest,
    ::testing::Values(
        ReceiveCase{
            "same_type", kSameType, nullptr, S_OK, {ReadType("VELPartEditor"), kStartSet}, kPad},
        ReceiveCase{"version_3_like_2",
                    {3, kPad, "VELPartEditor"},
                    nullptr,
                    S_OK,
                    {kUnknown, ReadType("VELPartEditor"), kStartSet},
                    kPad},
        // The type of the leader's editor cannot be told, so it counts as ours.
        ReceiveCase{"count_read_fails",
                    kOtherType,
                    Fault("UnstreamStringLength"),
                    kCode,
                    {kStartSet},
                    kPad},
        ReceiveCase{"count_0",
                    {2, kPad, std::nullopt},
                    [](std::string&) { vel::faults::ReportStringLength(0); },
                    S_OK,
                    {kStartSet},
                    kPad},
        ReceiveCase{"count_negative",
                    {2, kPad, std::nullopt},
                    [](std::string&) { vel::faults::ReportStringLength(-5); },
                    S_OK,
                    {kStartSet},
                    kPad},
        // Forged counts never size a buffer: the streamer refuses them.
        ReceiveCase{"count_one_past_the_end",
                    kOtherType,
                    ForgeTypeCount(sizeof("VELProductEditor") + 1, sizeof("VELProductEditor")),
                    E_FAIL,
                    {kStartSet},
                    kPad},
        ReceiveCase{"count_forged_huge",
                    kOtherType,
                    ForgeTypeCount(0x7fffffffu, sizeof("VELProductEditor")),
                    E_FAIL,
                    {kStartSet},
                    kPad},
        ReceiveCase{"string_read_fails",
                    kOtherType,
                    Fault("UnstreamString"),
                    kCode,
                    {"ERROR UnstreamString editorType", kStartSet},
                    kPad},
        ReceiveCase{
            "wrong_editor",
            kOtherType,
            nullptr,
            S_OK,
            {ReadType("VELProductEditor"), "ERROR wrong editor, not changing uiactive path"},
            ""},
        ReceiveCase{
            "empty_path", {2, "", "VELPartEditor"}, nullptr, S_OK, {ReadType("VELPartEditor")}, ""},
        // The frame's own command runs; the path in the message is not used.
        ReceiveCase{"just_start",
                    {2, kPad, kJustStart},
                    nullptr,
                    S_OK,
                    {ReadType(kJustStart), "Starting VELFrmActivateCommand"},
                    "",
                    1},
        ReceiveCase{"version_1", {1, kPad, std::nullopt}, nullptr, S_OK, {kOldVersion}, ""},
        ReceiveCase{"version_0", {0, kPad, std::nullopt}, nullptr, S_OK, {kOldVersion}, ""},
        ReceiveCase{"version_negative",
                    {-1, kPad, std::nullopt},
                    nullptr,
                    S_OK,
                    {kUnknown, kOldVersion},
                    ""},
        ReceiveCase{"version_read_fails",
                    {2, kPad, std::nullopt},
                    Fault("UnstreamInt"),
                    S_OK,
                    {"ERROR UnstreamInt for Version", kUnknown, kOldVersion},
                    ""},
        ReceiveCase{"path_read_fails",
                    kSameType,
                    Fault("UnstreamIdentifiableEntityPath"),
                    kCode,
                    {kPathError},
                    ""},
        // A leader without an editor writes no path: the string is not read as one.
        ReceiveCase{
            "no_path_field", {2, std::nullopt, kJustStart}, nullptr, E_FAIL, {kPathError}, ""},
        ReceiveCase{"no_editor", {2, std::nullopt, std::nullopt}, nullptr, S_OK, {}, "", 0, false},
        // The editor type is left unread.
        ReceiveCase{
            "no_editor_full_message", kSameType, nullptr, S_FALSE, {kWarning}, "", 0, false},
        ReceiveCase{"end_unstream_fails",
                    kSameType,
                    Fault("EndUnstream"),
                    S_FALSE,
                    {ReadType("VELPartEditor"), kStartSet, kWarning},
                    kPad}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// What the frame reports while the message is applied goes nowhere: the
// messenger's callback and a forced synchronization are both refused.
TEST_F(UIActivationTest, EditionsReportedWhileApplyingAreNotEchoed) {
  // Makes this messenger a leader as well, so that the edition caused by the message reaches a
  // callback that would otherwise send it back.
  ASSERT_EQ(messenger.AddLeaderCallbacks(), S_OK);
  HRESULT forced = S_OK;
  // ForceSynchro is called from inside the edition, while ReceiveMessage is still running, and its
  // result is kept for the check below.
  log.action = [&] { forced = messenger.ForceSynchro(); };
  const std::string message = Compose(kSameType);
  trace.Clear();
  EXPECT_EQ(Receive(message), S_OK);
  // The log subscribed first, so the forced synchronization is traced ahead of the callback. Both
  // are refused right after their entry line, and neither writes an exit line.
  EXPECT_EQ(Lines(), (TraceLines{kReceiveEntry, ReadType("VELPartEditor"), kStartSet, kForceEntry,
                                 "ERROR transaction pending", kCallbackEntry,
                                 "ERROR transaction pending", kReceiveExit}));
  EXPECT_EQ(forced, E_FAIL);
  EXPECT_TRUE(Sent().empty());

  // Shows that the refusal ends with ReceiveMessage: the user's next change is sent. The action is
  // removed first, since it would now force a second message and make the count 2.
  log.action = nullptr;
  MakeUIActive("Bracket/Sketch");
  EXPECT_EQ(Sent().size(), 1u);
}

// Leader side.

struct SendCase {
  const char* name;
  bool editor;
  // The value given to VELFrmActivateCommandIsActive, in place of running the command.
  unsigned char activeByte;
  const char* fault;  // the streamer operation that fails, or null
  // Absent when nothing may be sent; otherwise it also tells Decode which fields to read.
  std::optional<Fields> sent;
  TraceLines lines;  // between the entry line and the exit line
};

void PrintTo(const SendCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class UIActivationSendTest : public UIActivationTest,
                             public ::testing::WithParamInterface<SendCase> {};

TEST_P(UIActivationSendTest, SendsTheEditorTypeByPrecedence) {
  const SendCase& c = GetParam();
  // Comes first because it needs an editor, which some cases then close. The fault is armed last,
  // so that only the send can meet it.
  MakeUIActive(kPad);
  if (!c.editor) participant->Layout().CloseWindow(participant->Layout().GetCurrentWindow());
  VELFrmActivateCommandIsActive = c.activeByte;
  if (c.fault) vel::faults::FailStreamerCall(c.fault);
  trace.Clear();

  // S_OK in every case, even when writing fails; only the trace and the recorded messages tell a
  // failure.
  EXPECT_EQ(messenger.SendUIActivationMessage(), S_OK);
  TraceLines lines{kSendEntry};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.push_back(kSendExit);
  EXPECT_EQ(Lines(), lines);
  ASSERT_EQ(Sent().size(), c.sent ? 1u : 0u);
  if (c.sent) {
    EXPECT_EQ(Sent()[0].messenger, "VELAfrCollabUIActivation");
    EXPECT_EQ(Decode(Sent()[0].bytes, *c.sent), *c.sent);
  }
  EXPECT_TRUE(participant->Record().availability.empty());
}

// An active command takes precedence over the editor's type, and only the value 1 counts as
// active. Without an editor no path is written and the type is empty, unless the command is
// active. Failures differ by field: when the version or the path cannot be written, the message
// still goes out without it, but a failed type or EndStream stops the sending. A message with
// kJustStart and no path is the one that an observer with an editor refuses in no_path_field.
INSTANTIATE_TEST_SUITE_P(
    Messages, UIActivationSendTest,
    ::testing::Values(
        SendCase{"editor", true, 0, nullptr, kSameType, {}},
        SendCase{
            "editor_in_the_activate_command", true, 1, nullptr, Fields{2, kPad, kJustStart}, {}},
        SendCase{"activate_byte_2_counts_as_inactive", true, 2, nullptr, kSameType, {}},
        SendCase{"no_editor", false, 0, nullptr, Fields{2, std::nullopt, ""}, {}},
        SendCase{"no_editor_in_the_activate_command",
                 false,
                 1,
                 nullptr,
                 Fields{2, std::nullopt, kJustStart},
                 {}},
        SendCase{"version_write_fails",
                 true,
                 0,
                 "StreamInt",
                 Fields{std::nullopt, kPad, "VELPartEditor"},
                 {"ERROR StreamInt for Version"}},
        SendCase{"path_write_fails",
                 true,
                 0,
                 "StreamIdentifiableEntityPath",
                 Fields{2, std::nullopt, "VELPartEditor"},
                 {"ERROR StreamIdentifiableEntityPath"}},
        SendCase{"type_write_fails",
                 true,
                 0,
                 "StreamString",
                 std::nullopt,
                 {"ERROR StreamString for currentEditorType"}},
        SendCase{"end_stream_fails", true, 0, "EndStream", std::nullopt, {"ERROR EndStream"}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(UIActivationTest, EachEditionSendsTheNewUIActiveObjectUntilTheCallbacksAreRemoved) {
  ASSERT_EQ(messenger.AddLeaderCallbacks(), S_OK);
  MakeUIActive(kPad);
  // The send is nested in the callback, so its two lines stand between the callback's own.
  EXPECT_EQ(Lines(), (TraceLines{kCallbackEntry, kSendEntry, kSendExit, kCallbackExit}));
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Decode(Sent()[0].bytes, kSameType), kSameType);

  ASSERT_EQ(messenger.RemoveLeaderCallbacks(), S_OK);
  // The change still happens in the editor, but the count stays at the one message sent before the
  // removal.
  MakeUIActive("Bracket/Sketch");
  EXPECT_EQ(Sent().size(), 1u);
}

// The frame's activate command makes the selected object UI-active while it
// runs: the message then asks observers to start the command themselves.
TEST_F(UIActivationTest, TheFramesActivateCommandIsSentAsSuch) {
  ASSERT_EQ(messenger.AddLeaderCallbacks(), S_OK);
  VELPathElement* pad = NewPath(kPad);
  // The command takes its object from the selection, so the pad is selected, not made UI-active by
  // hand.
  Editor()->GetCSO()->AddElement(pad, 1);
  pad->Release();
  new VELFrmActivateCommand();  // the frame owns it
  // Creating the command is enough to run it. Its byte is set while the edition is reported, which
  // puts kJustStart in the message, and is back at 0 afterwards.
  ASSERT_EQ(Sent().size(), 1u);
  const Fields expected{2, kPad, kJustStart};
  EXPECT_EQ(Decode(Sent()[0].bytes, expected), expected);
  EXPECT_EQ(participant->Record().activateCommands, 1);
  EXPECT_EQ(VELFrmActivateCommandIsActive, 0);
}

TEST_F(UIActivationTest, ForceSynchroSendsThePresentState) {
  // No leader callbacks are added here, so this change sends nothing and the single message below
  // comes from ForceSynchro.
  MakeUIActive(kPad);
  trace.Clear();
  EXPECT_EQ(messenger.ForceSynchro(), S_OK);
  EXPECT_EQ(Lines(), (TraceLines{kForceEntry, kSendEntry, kSendExit, kForceExit}));
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Decode(Sent()[0].bytes, kSameType), kSameType);
}

TEST_F(UIActivationTest, WithoutFrameLayoutServicesNothingIsSubscribedOrRemoved) {
  // With no current participant there are no layout services to subscribe to. Both calls then fail
  // without a trace line, unlike the switched-off case, which writes one.
  vel::CurrentParticipantScope none(nullptr);
  EXPECT_EQ(messenger.AddLeaderCallbacks(), E_FAIL);
  EXPECT_EQ(messenger.RemoveLeaderCallbacks(), E_FAIL);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(UIActivationTest, SwitchedOffEveryOperationFailsAndTouchesNothing) {
  // The threadsafe style starts the test program anew for the child instead of only forking, so
  // the child has not yet read the switch when its body sets the level to 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Adding and removing callbacks trace only the switched-off line. ForceSynchro still enters the
  // send, which stops at the switch, and then writes its own exit line; ReceiveMessage stops after
  // its entry line. The user's change adds no line because no callback was subscribed, and it
  // accounts for the single edition and for the path found at the end. The child has to exit with
  // code 0 for the test to pass.
  EXPECT_EXIT(
      {
        vel::SetProjectActivationLevel(0);
        const std::string message = Compose(kSameType);
        trace.Clear();
        EXPECT_EQ(messenger.AddLeaderCallbacks(), E_FAIL);
        EXPECT_EQ(messenger.RemoveLeaderCallbacks(), E_FAIL);
        EXPECT_EQ(messenger.ForceSynchro(), E_FAIL);
        EXPECT_EQ(Receive(message), E_FAIL);
        MakeUIActive("Bracket/Sketch");  // the user's change
        EXPECT_EQ(Lines(), (TraceLines{kOff, kOff, kForceEntry, kSendEntry, kOff, kForceExit,
                                       kReceiveEntry, kOff}));
        EXPECT_EQ(participant->LayoutServices().CountCallbacks(
                      VELAfrFrameLayoutServices::AFR_OBJECT_EDITION),
                  1);  // the test's own
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(UIActive(), "Bracket/Sketch");
        EXPECT_EQ(log.editions, 1);
        EndChild();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
