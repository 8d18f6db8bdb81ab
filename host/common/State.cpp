#include "State.h"

#include <algorithm>
#include <charconv>

#include "CheckedOutput.h"
#include "Suggest.h"
#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Participant.h"
#include "vel/frame/ShortText.h"
#include "vel/service/CoReviewRules.h"

namespace coreview {
namespace {

using Json = nlohmann::ordered_json;

// A participant's JSON with one element in each list: the shape that fields
// are checked against.
const Json& Template() {
  static const Json shape = [] {
    ParticipantState state;
    state.windows.push_back({});
    state.currentWindow = "";
    state.selection.push_back("");
    state.notices.push_back({});
    state.modesInForce.push_back(0);
    state.cameras.push_back({});
    return ToJson(state);
  }();
  return shape;
}

std::vector<std::string> Split(std::string_view iField) {
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (true) {
    const auto dot = iField.find('.', at);
    segments.emplace_back(iField.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) return segments;
    at = dot + 1;
  }
}

std::optional<std::size_t> Position(const std::string& iSegment) {
  std::size_t position = 0;
  const char* end = iSegment.data() + iSegment.size();
  const auto [stop, error] = std::from_chars(iSegment.data(), end, position);
  if (error != std::errc() || stop != end || position == 0) return std::nullopt;
  return position;
}

struct Walk {
  std::optional<Json> value;  // null: a position out of range
  std::string error;          // the path does not exist in the shape
};

// Follows the path; on the shape, every position names its one element. The
// walk points into the tree and copies only what it answers.
Walk Follow(const Json& iRoot, const std::vector<std::string>& iSegments, bool iShape) {
  const Json* node = &iRoot;
  Json projected;           // the last member gathered from every element of a list
  bool positioned = false;  // the node is an element of a list, taken by its position
  for (std::size_t i = 0; i < iSegments.size(); ++i) {
    positioned = false;
    const std::string& segment = iSegments[i];
    const auto unknown = [&] { return Walk{std::nullopt, "unknown field"}; };
    if (node->is_object()) {
      const auto member = node->find(segment);
      if (member == node->end()) return unknown();
      node = &*member;
    } else if (node->is_array()) {
      if (segment == "count") {
        if (i + 1 != iSegments.size()) return unknown();
        return Walk{Json(node->size()), ""};
      }
      if (const auto position = Position(segment)) {
        const std::size_t index = iShape ? 0 : *position - 1;
        if (index >= node->size()) return Walk{std::nullopt, ""};
        node = &(*node)[index];
        positioned = true;
      } else {
        // A member of every element of a list of objects.
        Json gathered = Json::array();
        for (const Json& element : *node) {
          if (!element.is_object() || !element.contains(segment)) return unknown();
          gathered.push_back(element[segment]);
        }
        projected = std::move(gathered);
        node = &projected;
      }
    } else {
      return unknown();
    }
  }
  // An element of a list of objects shows its first member, as the list does.
  if (node->is_object() && !positioned) return Walk{std::nullopt, "names a group of fields"};
  return Walk{*node, ""};
}

// The field that iSegments name with a slip in any of their names, each
// mended in turn on the shape; "" when one is too far from every name there.
std::string MendedField(const std::vector<std::string>& iSegments) {
  const Json* node = &Template();
  std::string mended;
  for (const std::string& segment : iSegments) {
    std::string name = segment;
    const bool inList = node->is_array();
    if (inList && (segment == "count" || Position(segment))) {
      node = segment == "count" ? nullptr : &node->front();
    } else {
      // A list of objects takes their members, any list its count.
      const Json& object = inList ? node->front() : *node;
      if (!object.is_object() && !inList) return "";
      if (!object.is_object() || !object.contains(segment)) {
        std::vector<std::string> names;
        if (object.is_object())
          for (const auto& [key, unused] : object.items()) names.push_back(key);
        if (inList) names.emplace_back("count");
        const std::optional<std::string> closest = ClosestMatch(segment, names);
        if (!closest) return "";
        name = *closest;
      }
      node = inList && name == "count" ? nullptr : &object[name];
    }
    mended.append(mended.empty() ? "" : ".").append(name);
    if (!node && &segment != &iSegments.back()) return "";
  }
  return mended;
}

std::string TextOf(const Json& iValue) {
  if (iValue.is_string()) return iValue.get<std::string>();
  if (iValue.is_null()) return "null";
  if (iValue.is_object()) return iValue.empty() ? "" : TextOf(iValue.begin().value());
  return iValue.dump();
}

}  // namespace

std::string ListSummary(const std::vector<std::string>& iItems) {
  constexpr std::size_t kShown = 4;
  if (iItems.size() <= kShown + 1) return FormatValue({true, "", iItems});
  std::vector<std::string> shown(iItems.begin(), iItems.begin() + kShown);
  std::string text = FormatValue({true, "", shown});
  text.pop_back();
  return text + ",... " + std::to_string(iItems.size()) + " in all]";
}

const WindowState* ParticipantState::Window(std::string_view iName) const {
  for (const WindowState& window : windows)
    if (window.name == iName) return &window;
  return nullptr;
}

const WindowState* ParticipantState::Current() const {
  return currentWindow ? Window(*currentWindow) : nullptr;
}

const ParticipantState* ReviewState::Find(std::string_view iName) const {
  for (const ParticipantState& participant : participants)
    if (participant.name == iName) return &participant;
  return nullptr;
}

ParticipantState Capture(vel::Participant& iParticipant, bool iLeader) {
  vel::CurrentParticipantScope scope(&iParticipant);
  ParticipantState state;
  state.name = iParticipant.Name();
  state.role = iLeader ? "leader" : "observer";
  VELFrmLayout& layout = iParticipant.Layout();
  const vel::ViewFollow& views = iParticipant.View();
  for (VELFrmWindow* window : layout.GetWindowList(0, 0)) {
    state.windows.push_back({window->GetName(), window->GetDocument().Name(),
                             vel::rules::WindowIdOf(window), !window->IsCollaborated()});
    if (const vel::Camera* camera = views.Find(window->GetName()))
      state.cameras.push_back({window->GetName(), vel::EncodeCamera(*camera)});
  }
  state.following = views.Following();
  if (VELFrmWindow* current = layout.GetCurrentWindow()) {
    state.currentWindow = current->GetName();
    VELFrmEditor& editor = current->GetEditor();
    VELCSO* selection = editor.GetCSO();
    selection->InitElementList();
    for (VELBaseUnknown* member; (member = selection->NextElement());)
      state.selection.push_back(member->IsAKindOf(VELPathElement::ClassName())
                                    ? static_cast<VELPathElement*>(member)->Identifier()
                                    : std::string("<") + member->IsA() + ">");
    state.uiActive = editor.GetUIActivePath().Identifier();
  }
  state.workbench = iParticipant.Context().GetWorkbenchName().Str();
  state.workshop = iParticipant.Context().GetWorkshopName().Str();
  const vel::FrameRecord& record = iParticipant.Record();
  state.activateCommands = record.activateCommands;
  state.notices = record.notices;
  state.modesInForce.assign(iParticipant.modesInForce.begin(), iParticipant.modesInForce.end());
  state.sent = record.messagesSent;
  state.received = record.messagesReceived;
  return state;
}

void TrackSharedWindow(const ReviewState& iState, std::optional<SharedWindow>& ioShared) {
  if (iState.participants.empty()) return;
  const ParticipantState& leader = iState.participants.front();
  if (ioShared && !leader.Window(ioShared->name)) ioShared.reset();
  const WindowState* current = leader.Current();
  if (current && current->id >= 0)
    ioShared = SharedWindow{current->name, current->document, leader.selection, leader.uiActive,
                            leader.workbench};
}

namespace {

bool Named(const std::vector<std::string>& iNames, const std::string& iName) {
  return std::find(iNames.begin(), iNames.end(), iName) != iNames.end();
}

// Each observer entry of the presence takes its verdict; those that take
// part and are not in yet count against the whole.
void JudgePresence(ReviewState& ioState) {
  bool anyObserver = false;
  for (PresenceEntry& entry : ioState.presence->participants) {
    if (entry.role != "observer" || entry.connection == "left") continue;
    anyObserver = true;
    if (!entry.catchingUp && !ioState.Find(entry.name)) entry.catchingUp = true;
    if (entry.catchingUp) ioState.differences.push_back(entry.name + " is catching up");
    entry.inStep = !entry.catchingUp && !Named(ioState.outOfStep, entry.name);
  }
  if (!anyObserver) ioState.differences.push_back("no observer takes part");
}

}  // namespace

void ComputeInStep(ReviewState& ioState, const std::optional<SharedWindow>& iShared) {
  ioState.differences.clear();
  ioState.outOfStep.clear();
  ioState.apart.clear();
  if (ioState.participants.empty()) {
    ioState.inStep = true;
    return;
  }
  const ParticipantState& leader = ioState.participants.front();
  const std::vector<std::string>& selection = iShared ? iShared->selection : leader.selection;
  const std::string& uiActive = iShared ? iShared->uiActive : leader.uiActive;
  const std::string& workbench = iShared ? iShared->workbench : leader.workbench;
  const auto differ = [&](const ParticipantState& iObserver, Apart iApart, const char* iWhat,
                          const std::string& iTheirs, const std::string& iLeaders) {
    ioState.differences.push_back(iObserver.name + " " + iWhat + " " + iTheirs + ", the leader's " +
                                  iLeaders);
    ioState.apart.push_back({iObserver.name, iApart, iLeaders});
    if (!Named(ioState.outOfStep, iObserver.name)) ioState.outOfStep.push_back(iObserver.name);
  };
  for (std::size_t i = 1; i < ioState.participants.size(); ++i) {
    const ParticipantState& observer = ioState.participants[i];
    if (iShared) {
      const WindowState* current = observer.Current();
      const std::string shown = current ? current->document : "no document";
      if (!current || current->document != iShared->document)
        differ(observer, Apart::Document, "shows", shown, iShared->document);
    }
    if (observer.selection != selection)
      differ(observer, Apart::Selection, "selection", ListSummary(observer.selection),
             ListSummary(selection));
    if (observer.uiActive != uiActive)
      differ(observer, Apart::UIActive, "UI-active", FormatText(observer.uiActive),
             FormatText(uiActive));
    if (observer.workbench != workbench)
      differ(observer, Apart::Workbench, "workbench", FormatText(observer.workbench),
             FormatText(workbench));
  }
  if (ioState.presence) JudgePresence(ioState);
  ioState.inStep = ioState.differences.empty();
}

PresenceState ShownPresence(const ReviewState& iState) {
  if (iState.presence) return *iState.presence;
  PresenceState presence;
  if (iState.participants.empty()) return presence;
  presence.leader = iState.participants.front().name;
  presence.self = presence.leader;
  for (const ParticipantState& participant : iState.participants) {
    PresenceEntry entry{participant.name, participant.role, "in this process", {}, {}, false};
    if (participant.role == "observer") entry.inStep = !Named(iState.outOfStep, participant.name);
    presence.participants.push_back(std::move(entry));
  }
  return presence;
}

nlohmann::ordered_json ToJson(const ParticipantState& iState) {
  Json windows = Json::array();
  for (const WindowState& window : iState.windows)
    windows.push_back({{"name", window.name},
                       {"document", window.document},
                       {"id", window.id},
                       {"private", window.isPrivate}});
  Json notices = Json::array();
  for (const vel::Notice& notice : iState.notices)
    notices.push_back(
        {{"dialog", notice.dialog}, {"title", notice.title}, {"message", notice.message}});
  Json json;
  json["name"] = iState.name;
  json["role"] = iState.role;
  json["windows"] = std::move(windows);
  json["currentWindow"] = iState.currentWindow ? Json(*iState.currentWindow) : Json(nullptr);
  json["selection"] = iState.selection;
  json["uiActive"] = iState.uiActive;
  json["workbench"] = iState.workbench;
  json["workshop"] = iState.workshop;
  json["activateCommands"] = iState.activateCommands;
  json["notices"] = std::move(notices);
  json["modesInForce"] = iState.modesInForce;
  Json dropped = Json::object();
  for (const vel::DropKind& kind : vel::kDropKinds)
    dropped[std::string(kind.name)] = iState.counters.*kind.count;
  json["messages"] = {
      {"sent", iState.sent}, {"received", iState.received}, {"dropped", std::move(dropped)}};
  Json cameras = Json::array();
  for (const CameraState& camera : iState.cameras)
    cameras.push_back({{"window", camera.window}, {"camera", camera.camera}});
  json["view"] = {{"following", iState.following}, {"cameras", std::move(cameras)}};
  return json;
}

nlohmann::ordered_json ToJson(const PresenceState& iPresence) {
  const auto orNull = [](const std::string& iText) { return iText.empty() ? Json() : Json(iText); };
  Json participants = Json::array();
  for (const PresenceEntry& entry : iPresence.participants)
    participants.push_back(
        {{"name", entry.name},
         {"role", entry.role},
         {"connection", entry.connection},
         {"lastHeardMs", entry.lastHeard ? Json(entry.lastHeard->count()) : Json()},
         {"inStep", entry.inStep ? Json(*entry.inStep) : Json()},
         {"catchingUp", entry.catchingUp}});
  Json json;
  json["session"] = iPresence.session;
  json["leader"] = iPresence.leader;
  json["self"] = iPresence.self;
  json["server"] = orNull(iPresence.server);
  json["participants"] = std::move(participants);
  return json;
}

nlohmann::ordered_json ToJson(const ReviewState& iState) {
  Json participants = Json::array();
  for (const ParticipantState& participant : iState.participants)
    participants.push_back(ToJson(participant));
  Json json;
  json["inStep"] = iState.inStep;
  json["participants"] = std::move(participants);
  if (iState.presence) json["presence"] = ToJson(*iState.presence);
  return json;
}

ParticipantState ParticipantFromJson(const nlohmann::json& iJson) {
  ParticipantState state;
  iJson.at("name").get_to(state.name);
  iJson.at("role").get_to(state.role);
  for (const auto& window : iJson.at("windows"))
    state.windows.push_back({window.at("name").get<std::string>(),
                             window.at("document").get<std::string>(), window.at("id").get<int>(),
                             window.at("private").get<bool>()});
  if (!iJson.at("currentWindow").is_null())
    state.currentWindow = iJson.at("currentWindow").get<std::string>();
  iJson.at("selection").get_to(state.selection);
  iJson.at("uiActive").get_to(state.uiActive);
  iJson.at("workbench").get_to(state.workbench);
  iJson.at("workshop").get_to(state.workshop);
  iJson.at("activateCommands").get_to(state.activateCommands);
  for (const auto& notice : iJson.at("notices"))
    state.notices.push_back({notice.at("dialog").get<std::string>(),
                             notice.at("title").get<std::string>(),
                             notice.at("message").get<std::string>()});
  iJson.at("modesInForce").get_to(state.modesInForce);
  iJson.at("messages").at("sent").get_to(state.sent);
  iJson.at("messages").at("received").get_to(state.received);
  if (const nlohmann::json* dropped =
          iJson.at("messages").contains("dropped") ? &iJson.at("messages").at("dropped") : nullptr)
    for (const vel::DropKind& kind : vel::kDropKinds)
      state.counters.*kind.count = dropped->value(std::string(kind.name), 0L);
  const auto& view = iJson.at("view");
  view.at("following").get_to(state.following);
  for (const auto& camera : view.at("cameras"))
    state.cameras.push_back(
        {camera.at("window").get<std::string>(), camera.at("camera").get<std::string>()});
  return state;
}

PresenceState PresenceFromJson(const nlohmann::json& iJson) {
  PresenceState presence;
  iJson.at("session").get_to(presence.session);
  iJson.at("leader").get_to(presence.leader);
  iJson.at("self").get_to(presence.self);
  if (!iJson.at("server").is_null()) iJson.at("server").get_to(presence.server);
  for (const auto& entry : iJson.at("participants")) {
    PresenceEntry read;
    entry.at("name").get_to(read.name);
    entry.at("role").get_to(read.role);
    entry.at("connection").get_to(read.connection);
    if (!entry.at("lastHeardMs").is_null())
      read.lastHeard = std::chrono::milliseconds(entry.at("lastHeardMs").get<long long>());
    if (!entry.at("inStep").is_null()) read.inStep = entry.at("inStep").get<bool>();
    entry.at("catchingUp").get_to(read.catchingUp);
    presence.participants.push_back(std::move(read));
  }
  return presence;
}

ReviewState ReviewFromJson(const nlohmann::json& iJson) {
  ReviewState state;
  iJson.at("inStep").get_to(state.inStep);
  for (const auto& participant : iJson.at("participants"))
    state.participants.push_back(ParticipantFromJson(participant));
  if (iJson.contains("presence")) state.presence = PresenceFromJson(iJson.at("presence"));
  return state;
}

vel::Status CheckField(std::string_view iField) {
  const std::vector<std::string> segments = Split(iField);
  const Walk walk = Follow(Template(), segments, true);
  if (walk.error.empty()) return vel::Status();
  std::string why = walk.error + " " + vel::Quoted(iField);
  if (const std::string mended = MendedField(segments);
      !mended.empty() && mended != iField && Follow(Template(), Split(mended), true).error.empty())
    why += " (did you mean " + vel::Quoted(mended) + "?)";
  return vel::Status::BadInput(std::move(why));
}

std::vector<std::string> FieldNames() {
  std::vector<std::string> names;
  for (const auto& [key, value] : Template().items()) {
    const Json& element = value.is_array() ? value.front() : value;
    if (!value.is_object()) names.push_back(key);
    if (value.is_array()) names.push_back(key + ".count");
    if (element.is_object())
      for (const auto& [member, unused] : element.items())
        names.push_back(std::string(key).append(".").append(member));
  }
  return names;
}

bool IsBooleanField(std::string_view iField) {
  const Walk walk = Follow(Template(), Split(iField), true);
  if (!walk.value) return false;
  if (walk.value->is_array())
    return !walk.value->empty() &&
           std::all_of(walk.value->begin(), walk.value->end(),
                       [](const Json& iItem) { return iItem.is_boolean(); });
  return walk.value->is_boolean();
}

std::optional<Value> FieldValue(const ParticipantState& iState, std::string_view iField) {
  const Walk walk = Follow(ToJson(iState), Split(iField), false);
  if (!walk.value) return std::nullopt;
  Value value;
  if (walk.value->is_array()) {
    value.isList = true;
    for (const Json& item : *walk.value) value.items.push_back(TextOf(item));
  } else {
    value.text = TextOf(*walk.value);
  }
  return value;
}

vel::Status WriteJsonFile(const std::string& iFile, const Json& iJson) {
  // Names come from documents and catalogs too: text that is not UTF-8 is
  // replaced rather than losing the whole state.
  return WriteTextFile(iFile,
                       iJson.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

vel::Status WriteJsonFile(const std::string& iFile, const ReviewState& iState) {
  return WriteJsonFile(iFile, ToJson(iState));
}

}  // namespace coreview
