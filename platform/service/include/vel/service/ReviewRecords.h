// The records of a review between processes that the session's control
// records carry: what the leader's host asks its observers and what they
// answer, the settings a newcomer takes (a welcome's) and what a share tells
// of a document (a window's). Every field is typed and bounded; a record that
// does not decode whole is refused, saying why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/frame/Document.h"
#include "vel/frame/Status.h"
#include "vel/service/ParticipantState.h"

namespace vel {

// The most bytes a record takes: a script is at most 64 MiB, and its
// documents, each entity's name counted in 4 bytes more, fit in this; the
// parts of a message hold at most 256 MiB.
inline constexpr std::size_t kMaxReviewRecord = std::size_t{192} << 20;

enum class RequestKind : std::uint8_t {
  Settle = 1,    // answered once everything before it is applied
  Report,        // the observer's state, and its trace lines when asked
  Check,         // whether the observer may carry out a script line
  Act,           // carries it out: what it told its person
  Set,           // sets or unsets a switch (environment variable)
  ProjectLevel,  // sets the project's activation level
  Workshops,     // workshops the leader's commands named
};

struct ReviewRequest {
  RequestKind kind = RequestKind::Settle;
  bool trace = false;                     // report: with the trace lines since the last
  std::string command = {};               // check, act: the script line
  std::string variable = {};              // set: the switch's name
  std::optional<std::string> value = {};  // set: none unsets it
  std::int32_t level = 0;                 // project level
  std::vector<std::string> names = {};    // workshops
  friend bool operator==(const ReviewRequest&, const ReviewRequest&) = default;
};

struct ReviewAnswer {
  std::optional<std::string> error = {};       // why the request cannot be done
  std::optional<ParticipantState> state = {};  // report
  std::vector<std::string> trace = {};         // report, when asked: lines since the last
  std::vector<std::string> notes = {};         // act: what the observer told its person
  friend bool operator==(const ReviewAnswer&, const ReviewAnswer&) = default;
};

// The settings a newcomer takes: the switches set (none: unset), the project
// level, the workshops.
struct ReviewSetup {
  std::vector<std::pair<std::string, std::optional<std::string>>> variables = {};
  std::optional<std::int32_t> projectLevel = {};
  std::vector<std::string> workshops = {};
  friend bool operator==(const ReviewSetup&, const ReviewSetup&) = default;
};

// A document's model for browsers, stored by the leader.
struct WebModel {
  std::string sha256;  // of the GLB
  std::string file;    // its name in the leader's folder of models
  friend bool operator==(const WebModel&, const WebModel&) = default;
};

// What a share tells of its document: a script's is its whole definition; one
// read from a file, which file and its digest (each participant reads its own
// copy), and its model for browsers when the leader made one.
struct SharedDocument {
  DocumentDefinition definition = {};
  std::optional<WebModel> model = {};
  bool FromFile() const { return !definition.digest.empty(); }
  friend bool operator==(const SharedDocument& iA, const SharedDocument& iB) {
    const DocumentDefinition& a = iA.definition;
    const DocumentDefinition& b = iB.definition;
    return a.name == b.name && a.kind == b.kind && a.entities == b.entities &&
           a.digest == b.digest && a.file == b.file && iA.model == iB.model;
  }
};

std::string EncodeRequest(const ReviewRequest& iRequest);
Expected<ReviewRequest> DecodeRequest(std::string_view iBytes);
std::string EncodeAnswer(const ReviewAnswer& iAnswer);
Expected<ReviewAnswer> DecodeAnswer(std::string_view iBytes);
// An empty setup encodes to no bytes, and no bytes decode to it.
std::string EncodeSetup(const ReviewSetup& iSetup);
Expected<ReviewSetup> DecodeSetup(std::string_view iBytes);
std::string EncodeSharedDocument(const SharedDocument& iDocument);
Expected<SharedDocument> DecodeSharedDocument(std::string_view iBytes);

// The script's documents that a leader hands the observers it starts.
std::string EncodeDocuments(const std::vector<DocumentDefinition>& iDocuments);
Expected<std::vector<DocumentDefinition>> DecodeDocuments(std::string_view iBytes);

}  // namespace vel
