// The review's records that control records carry: each kind decodes to what
// was encoded, and bytes that are not exactly one record are refused, with the
// control record that carries them.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "vel/service/ReviewRecords.h"
#include "vel/service/SessionFrame.h"

namespace vel {
namespace {

ParticipantState SampleState() {
  ParticipantState state;
  state.name = "observer2";
  state.role = "observer";
  state.windows = {{"Bracket", "Bracket", 3, false}, {"Plate.2", "Plate", 7, true}};
  state.currentWindow = "Plate.2";
  state.selection = {"Bracket/Body/Pad.1", std::string("\0\xff", 2)};
  state.uiActive = "Bracket/Body";
  state.workbench = "PartDesign";
  state.workshop = "Probe";
  state.activateCommands = -2;
  state.notices = {{"coreview", "Document not opened", "why"}};
  state.modesInForce = {0, 4'000'000'000u};
  state.sent = LONG_MIN;
  state.received = LONG_MAX;
  state.following = false;
  state.cameras = {{"Bracket", "1 2 3 0 0 0 0 0 1 orthographic 10"}};
  state.counters.malformed = 1;
  state.counters.framesSent = 12;
  return state;
}

TEST(ReviewRecordsTest, EveryKindOfRecordDecodesToWhatWasEncoded) {
  const std::vector<ReviewRequest> requests = {
      {},
      {.kind = RequestKind::Report, .trace = true},
      {.kind = RequestKind::Check, .command = "observer1 select Bracket/Body/Pad.1"},
      {.kind = RequestKind::Act, .command = std::string(70'000, 'x')},
      {.kind = RequestKind::Set, .variable = "VEL_SWITCH", .value = ""},
      {.kind = RequestKind::Set, .variable = "VEL_SWITCH"},
      {.kind = RequestKind::ProjectLevel, .level = -7},
      {.kind = RequestKind::Workshops, .names = {"A", "", "Probe"}},
  };
  for (const ReviewRequest& request : requests) {
    const Expected<ReviewRequest> decoded = DecodeRequest(EncodeRequest(request));
    ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
    EXPECT_EQ(*decoded, request);
  }
  const std::vector<ReviewAnswer> answers = {
      {},
      {.error = "unknown participant 'observer9'"},
      {.state = SampleState(), .trace = {"observer2: line", ""}},
      {.notes = {"opened Bracket", "selected 1"}},
  };
  for (const ReviewAnswer& answer : answers) {
    const Expected<ReviewAnswer> decoded = DecodeAnswer(EncodeAnswer(answer));
    ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
    EXPECT_EQ(*decoded, answer);
  }
  const std::vector<ReviewSetup> setups = {
      {}, {{{"A", "1"}, {"B", std::nullopt}}, 3, {"Probe", "Other"}}, {{}, INT32_MIN, {}}};
  for (const ReviewSetup& setup : setups) {
    const Expected<ReviewSetup> decoded = DecodeSetup(EncodeSetup(setup));
    ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
    EXPECT_EQ(*decoded, setup);
  }
  EXPECT_EQ(EncodeSetup({}), "");
  const std::vector<SharedDocument> documents = {
      {{"Plate", "Part", {"Body", "Body/Pad.1"}}},
      {{"Gearbox", "", {}, std::string(64, 'f'), "/models/gearbox.step"}},
      {{"Gearbox", "", {}, std::string(64, 'f'), "gearbox.step"}, WebModel{"ab12", "m-1.glb"}},
  };
  for (const SharedDocument& document : documents) {
    const Expected<SharedDocument> decoded = DecodeSharedDocument(EncodeSharedDocument(document));
    ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
    EXPECT_EQ(*decoded, document);
  }
  const std::vector<DocumentDefinition> list = {documents[0].definition, documents[1].definition};
  const Expected<std::vector<DocumentDefinition>> decoded = DecodeDocuments(EncodeDocuments(list));
  ASSERT_TRUE(decoded) << decoded.GetStatus().Why();
  ASSERT_EQ(decoded->size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(SharedDocument{(*decoded)[i]}, SharedDocument{list[i]});
}

struct BadRecord {
  const char* name;
  std::string bytes;
  const char* why;
};

std::string Replaced(std::string iBytes, std::size_t iAt, char iByte) {
  iBytes.at(iAt) = iByte;
  return iBytes;
}

TEST(ReviewRecordsTest, BytesThatAreNotExactlyOneRecordAreRefusedSayingWhy) {
  const std::string act = EncodeRequest({.kind = RequestKind::Act, .command = "observer1 sync"});
  const std::string report = EncodeRequest({.kind = RequestKind::Report, .trace = true});
  const std::string answer = EncodeAnswer({.state = SampleState()});
  const std::string workshops =
      EncodeRequest({.kind = RequestKind::Workshops, .names = {"A", "B"}});
  const std::vector<BadRecord> requests = {
      {"empty", "", "a truncated request"},
      {"no such kind", std::string(1, '\x08') + act.substr(1), "a truncated request"},
      {"kind zero", std::string(1, '\x00'), "a truncated request"},
      {"cut short", act.substr(0, act.size() - 1), "a truncated request"},
      {"bytes after", act + "x", "bytes after the request"},
      {"a flag neither set nor clear", Replaced(report, 1, '\x02'), "a truncated request"},
      {"a count beyond the bytes", Replaced(workshops, 4, '\x7f'), "a truncated request"},
      {"oversize", std::string(kMaxReviewRecord + 1, '\x01'), "an oversize request"},
  };
  for (const BadRecord& bad : requests) {
    SCOPED_TRACE(bad.name);
    const Expected<ReviewRequest> decoded = DecodeRequest(bad.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.GetStatus().Why(), bad.why);
  }
  EXPECT_EQ(DecodeAnswer(answer.substr(0, answer.size() - 1)).GetStatus().Why(),
            "a truncated answer");
  EXPECT_EQ(DecodeAnswer(answer + "x").GetStatus().Why(), "bytes after the answer");
  EXPECT_EQ(DecodeSetup("x").GetStatus().Why(), "a truncated setup");
  EXPECT_EQ(DecodeSharedDocument("").GetStatus().Why(), "a truncated shared document");

  // A control record that carries one is as malformed as the record itself.
  ControlRecord request;
  request.type = ControlType::Request;
  request.text = act;
  ASSERT_TRUE(DecodeControl(EncodeControl(request)));
  for (ControlType type : {ControlType::Request, ControlType::Answer, ControlType::Welcome}) {
    ControlRecord carrier;
    carrier.type = type;
    carrier.text = "{\"op\":\"report\"}";
    EXPECT_FALSE(DecodeControl(EncodeControl(carrier))) << static_cast<int>(type);
  }
  ControlRecord share;
  share.type = ControlType::Share;
  share.windows = {{"Plate", "Plate", -1, false, "", "{\"name\":\"Plate\"}"}};
  const Expected<ControlRecord> shared = DecodeControl(EncodeControl(share));
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.GetStatus().Why(), "a truncated shared document");
  // Text that is only text elsewhere: a reason, a camera, a roster.
  ControlRecord refuse;
  refuse.type = ControlType::Refuse;
  refuse.text = "{\"op\":\"report\"}";
  EXPECT_TRUE(DecodeControl(EncodeControl(refuse)));
}

}  // namespace
}  // namespace vel
