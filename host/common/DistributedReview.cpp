#include "DistributedReview.h"

#include <algorithm>
#include <chrono>

#include "Actions.h"
#include "DocumentFiles.h"
#include "Platform.h"
#include "SessionSetup.h"
#include "vel/frame/Settings.h"

namespace coreview {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kGatherLimit = 30s;
constexpr auto kGatherReminder = 10s;

// Observers in the order the script names them: observer1, observer2... then
// any other name as it came.
int Rank(const std::string& iName) {
  if (!IsParticipantName(iName) || iName == "leader") return 1 << 30;
  return std::stoi(iName.substr(8));
}

}  // namespace

vel::Expected<std::unique_ptr<DistributedReview>> DistributedReview::Open(LeaderOptions iOptions) {
  std::unique_ptr<DistributedReview> review(new DistributedReview(std::move(iOptions)));
  if (vel::Status loaded = LoadSampleDocuments(review->_library); !loaded) return loaded;
  vel::Expected<std::unique_ptr<vel::LeaderSession>> service =
      vel::LeaderSession::Open(review->_leader, review->_options.settings, review->_runLoop);
  if (!service) return service.GetStatus();
  review->_service = std::move(*service);
  vel::LeaderSession& session = *review->_service;
  DistributedReview* self = review.get();
  session.SetSetupProvider([self] { return self->Setup(); });
  session.SetDefinitionProvider(
      [self](const std::string& iDocument) { return self->Definition(iDocument); });
  // Inside the leader's action: no request is out, this one goes at once,
  // before the forced synchronization that brings the observers back.
  session.SetCatchUpListener([self] { self->AnnounceWorkshops([](const vel::Status&) {}); });
  session.SetPresenceListener([self] {
    self->ProbeNewcomers();
    if (self->_presence) self->_presence();
  });
  return review;
}

DistributedReview::DistributedReview(LeaderOptions iOptions)
    : _options(std::move(iOptions)), _leader("leader", _library) {}

DistributedReview::~DistributedReview() = default;

std::string DistributedReview::Setup() const {
  Json variables = Json::array();
  for (const auto& [name, value] : _variables) variables.push_back(VariableJson(name, value));
  Json setup = {{"variables", variables},
                {"workshops", std::vector<std::string>(_workshops.begin(), _workshops.end())}};
  if (_projectLevel) setup["projectLevel"] = *_projectLevel;
  return setup.dump();
}

std::string DistributedReview::Definition(const std::string& iDocument) const {
  for (const vel::DocumentDefinition& definition : _documents) {
    if (definition.name != iDocument) continue;
    if (definition.digest.empty()) return DocumentJson(definition).dump();
    Json file = FileJson(definition);
    if (auto model = _models.find(iDocument); model != _models.end()) file["model"] = model->second;
    return file.dump();
  }
  return "";
}

void DistributedReview::AnnounceWorkshops(const Done& iDone) {
  if (_privateWorkshops.empty()) return iDone(vel::Status());
  Json names = Json::array();
  for (const std::string& name : _privateWorkshops) names.push_back(name);
  _workshops.merge(_privateWorkshops);
  Broadcast({{"op", "workshops"}, {"names", names}}, iDone);
}

void DistributedReview::GatherObservers(int iCount, const Done& iDone) {
  _settled = false;
  std::vector<std::string> names;
  for (int i = 1; i <= iCount; ++i) names.push_back("observer" + std::to_string(i));
  if (!_options.spawn) {
    if (iCount == 0) return iDone(vel::Status());
    const vel::RunLoop::TimerId reminder = _progress ? TellGathering(iCount) : 0;
    _service->WaitForObserverCount(
        static_cast<std::size_t>(iCount), std::chrono::minutes(10),
        [this, iCount, iDone, reminder](bool iCame) {
          _runLoop.Cancel(reminder);
          iDone(iCame ? vel::Status()
                      : vel::Status::Failed("fewer than " + std::to_string(iCount) +
                                            " observers came within 10 min"));
        });
    return;
  }
  for (const std::string& name : names)
    if (vel::Status spawned = _options.spawn(name); !spawned) return iDone(spawned);
  _service->WaitForObservers(names, kGatherLimit, [iDone](std::vector<std::string> iMissing) {
    iDone(iMissing.empty()
              ? vel::Status()
              : vel::Status::Failed(iMissing.front() + " did not take part within 30 s"));
  });
}

vel::RunLoop::TimerId DistributedReview::TellGathering(int iCount) {
  // Told at once, again as each comes, and now and then while nobody does.
  struct Told {
    std::size_t came = 0;
    vel::RunLoop::Clock::time_point at;
  };
  auto told = std::make_shared<std::optional<Told>>();
  const auto tell = [this, iCount, told] {
    const std::vector<std::string> came = _service->Observers();
    const auto now = vel::RunLoop::Clock::now();
    if (*told && (*told)->came == came.size() && now - (*told)->at < kGatherReminder) return;
    *told = Told{came.size(), now};
    std::string line = "waiting for " + std::to_string(iCount) + " observer" +
                       (iCount == 1 ? "" : "s") + " to join session " + _options.settings.session +
                       " at " + vel::PrintableUrl(_options.settings.nats.url) + ": " +
                       std::to_string(came.size()) + " so far";
    for (std::size_t i = 0; i < came.size(); ++i) line.append(i ? ", " : " (").append(came[i]);
    _progress(came.empty() ? line : line + ")");
  };
  tell();
  return _runLoop.Every(std::chrono::seconds(1), tell);
}

void DistributedReview::Broadcast(const Json& iRequest, const Done& iDone) {
  _service->Ask(
      "", iRequest.dump(),
      [iDone](const vel::LeaderSession::Answers& iAnswers) {
        for (const auto& [name, answer] : iAnswers) {
          const Json reply = Json::parse(answer, nullptr, false);
          if (reply.is_object() && reply.contains("error"))
            return iDone(vel::Status::BadInput(name + ": " + reply["error"].get<std::string>()));
        }
        iDone(vel::Status());
      },
      _patience);
}

void DistributedReview::SetVariable(const std::string& iName, std::optional<std::string> iValue,
                                    Done iDone) {
  vel::SetEnvironmentVariable(iName, iValue);
  _variables.emplace_back(iName, iValue);
  Broadcast({{"op", "set"}, {"variable", VariableJson(iName, iValue)}}, iDone);
}

void DistributedReview::SetProjectLevel(int iLevel, Done iDone) {
  vel::SetProjectActivationLevel(iLevel);
  _projectLevel = iLevel;
  Broadcast({{"op", "project-level"}, {"level", iLevel}}, iDone);
}

void DistributedReview::DefineDocument(vel::DocumentDefinition iDefinition, Done iDone) {
  if (_library.Find(iDefinition.name))
    return iDone(vel::Status::BadInput("document '" + iDefinition.name + "' is defined already"));
  // Made before anyone waits for it: the first share of the document says where it is.
  if (_options.webModels && !iDefinition.digest.empty()) {
    vel::Expected<nlohmann::json> model = _options.webModels->Store(iDefinition);
    if (!model) return iDone(model.GetStatus());
    _models[iDefinition.name] = std::move(*model);
  }
  if (vel::Status defined = _library.Define(iDefinition); !defined) return iDone(defined);
  // Observers have it with the first window that shares it.
  _documents.push_back(std::move(iDefinition));
  iDone(vel::Status());
}

std::vector<std::string> DistributedReview::OrderedObservers() const {
  std::vector<std::string> names = _service->Observers();
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return Rank(a) < Rank(b); });
  return names;
}

std::string DistributedReview::ReportRequest() const {
  return Json{{"op", "report"}, {"trace", _options.trace != nullptr}}.dump();
}

void DistributedReview::TakeReport(const std::string& iName, const std::string& iAnswer) {
  const Json reply = Json::parse(iAnswer, nullptr, false);
  if (!reply.is_object() || !reply.contains("state")) return;
  try {
    _observerStates.insert_or_assign(iName, ParticipantFromJson(reply["state"]));
  } catch (const Json::exception&) {
    return;
  }
  if (_options.trace && reply.contains("trace") && reply["trace"].is_array())
    for (const Json& line : reply["trace"])
      if (line.is_string()) *_options.trace << line.get<std::string>() << "\n";
}

void DistributedReview::Settle(const Done& iDone) {
  _service->Ask(
      "", ReportRequest(),
      [this, iDone](vel::LeaderSession::Answers iAnswers) {
        // One that came while this was asked keeps the state its own request brought.
        const std::vector<std::string> present = _service->Observers();
        std::erase_if(_observerStates, [&](const auto& iState) {
          return std::find(present.begin(), present.end(), iState.first) == present.end();
        });
        for (const std::string& name : OrderedObservers())
          if (const auto answer = iAnswers.find(name); answer != iAnswers.end())
            TakeReport(name, answer->second);
        _settled = true;
        iDone(vel::Status());
      },
      _patience);
}

void DistributedReview::ProbeNewcomers() {
  // Those brought in step (while the leader is idle, or left behind by a
  // step that went on without them) report at once, all in one request,
  // which holds no step up: their states count from then on, and they are
  // caught up.
  std::vector<std::string> names;
  for (const vel::LeaderSession::MemberPresence& member : _service->Presence())
    if (member.standing == vel::Standing::CatchingUp && _probed.insert(member.name).second)
      names.push_back(member.name);
  if (names.empty()) return;
  _service->Ask(names, ReportRequest(), [this, names](vel::LeaderSession::Answers iAnswers) {
    for (const std::string& name : names) {
      _probed.erase(name);
      if (const auto answer = iAnswers.find(name); answer != iAnswers.end())
        TakeReport(name, answer->second);
    }
    // One brought in step again while this was out answered too early to
    // count: it is asked again.
    ProbeNewcomers();
    if (_presence) _presence();
  });
}

std::optional<PresenceState> DistributedReview::Presence() const {
  PresenceState presence;
  presence.session = _options.settings.session;
  presence.leader = presence.self = _leader.Name();
  presence.server = _service->Server();
  presence.participants.push_back({_leader.Name(), "leader", "this process", {}, {}, false});
  std::vector<vel::LeaderSession::MemberPresence> members = _service->Presence();
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& iA, const auto& iB) { return Rank(iA.name) < Rank(iB.name); });
  const auto now = vel::LeaderSession::Clock::now();
  for (const vel::LeaderSession::MemberPresence& member : members) {
    const bool catchingUp = member.standing == vel::Standing::CatchingUp;
    presence.participants.push_back(
        {member.name,
         "observer",
         catchingUp ? "connected" : std::string(vel::StandingName(member.standing)),
         std::chrono::duration_cast<std::chrono::milliseconds>(now - member.lastHeard),
         {},
         catchingUp});
  }
  return presence;
}

Review::LaterStep DistributedReview::SettledStep(std::function<void(Done)> iWork,
                                                 std::function<Outcome()> iNotes) {
  return [this, iWork = std::move(iWork), iNotes = std::move(iNotes)](const Then<Outcome>& iDone) {
    _settled = false;
    iWork([this, iNotes, iDone](const vel::Status& iWorked) {
      if (!iWorked) return iDone(iWorked);
      Settle([this, iNotes, iDone](const vel::Status& iSettled) {
        if (!iSettled) return iDone(iSettled);
        // A leader that the server no longer lets publish reaches nobody.
        if (const std::string refusal = _service->Refusal(); !refusal.empty())
          return iDone(vel::Status::Failed(refusal));
        iDone(iNotes());
      });
    });
  };
}

Outcome DistributedReview::NoteAll(const std::string& iLeader,
                                   const std::string& iObservers) const {
  Outcome outcome;
  outcome.Note("leader", iLeader);
  for (const std::string& name : OrderedObservers()) outcome.Note(name, iObservers);
  return outcome;
}

void DistributedReview::Prepare(const Command& iCommand, Then<LaterStep> iReady) {
  switch (iCommand.verb) {
    case Verb::Start:
      if (_service->Active())
        return iReady(vel::Status::BadInput("a co-review is running already"));
      return iReady(SettledStep(
          [this](const Done& iWorked) {
            _service->Start();
            iWorked(vel::Status());
          },
          [this] { return NoteAll("leads the co-review", "follows the co-review"); }));
    case Verb::End:
      if (!_service->Active()) return iReady(vel::Status::BadInput("no co-review is running"));
      return iReady(SettledStep(
          [this](const Done& iWorked) {
            _service->End();
            iWorked(vel::Status());
          },
          [this] { return NoteAll("the co-review has ended", "the co-review has ended"); }));
    case Verb::Sync:
      if (!_service->Active()) return iReady(vel::Status::BadInput("no co-review is running"));
      return iReady(SettledStep(
          [this](const Done& iWorked) {
            _service->Sync();
            iWorked(vel::Status());
          },
          [] {
            Outcome outcome;
            outcome.Note("leader", "forced synchronization of every messenger");
            return outcome;
          }));
    case Verb::Join:
      if (!_service->Active()) return iReady(vel::Status::BadInput("no co-review is running"));
      if (!_options.spawn)
        return iReady(vel::Status::BadInput(
            "'join' starts an observer under 'coreview run' only: here an observer joins by "
            "running 'coreview observe'"));
      return iReady(SettledStep(
          [this](const Done& iWorked) {
            // Numbered past every name given, those that left included.
            std::vector<std::string> given;
            for (const auto& member : _service->Presence()) given.push_back(member.name);
            const std::string name = vel::NextObserverName(given);
            if (vel::Status spawned = _options.spawn(name); !spawned) return iWorked(spawned);
            _service->WaitForObservers(
                {name}, kGatherLimit, [name, iWorked](const std::vector<std::string>& iMissing) {
                  iWorked(iMissing.empty()
                              ? vel::Status()
                              : vel::Status::Failed(name + " did not take part within 30 s"));
                });
          },
          [] {
            Outcome outcome;
            outcome.Note("leader", "forced synchronization of every messenger");
            return outcome;
          }));
    default:
      return PrepareAction(iCommand, iReady);
  }
}

void DistributedReview::AskObserver(const std::string& iName, const char* iOp,
                                    const std::string& iCommand, const Then<Json>& iDone) {
  _service->Ask(iName, Json{{"op", iOp}, {"command", iCommand}}.dump(),
                [iName, iDone](vel::LeaderSession::Answers iAnswers) {
                  const auto answer = iAnswers.find(iName);
                  if (answer == iAnswers.end())
                    return iDone(vel::Status::BadInput(iName + " has left the co-review"));
                  Json reply = Json::parse(answer->second, nullptr, false);
                  if (!reply.is_object())
                    return iDone(vel::Status::BadInput(iName + " gave no answer that can be read"));
                  if (reply.contains("error"))
                    return iDone(vel::Status::BadInput(reply["error"].get<std::string>()));
                  iDone(std::move(reply));
                });
}

void DistributedReview::PrepareAction(const Command& iCommand, const Then<LaterStep>& iReady) {
  if (IsFollowAgain(iCommand))
    if (vel::Status checked =
            CheckFollowAgain(iCommand.participant == vel::kLeaderName, _service->Active());
        !checked)
      return iReady(checked);
  const bool workshop = iCommand.verb == Verb::Workshop;
  const std::string workshopName = iCommand.args.empty() ? std::string() : iCommand.args.front();
  // A name used with workshop is a workshop for every participant first;
  // in a private space, for the leader only until it is back.
  const auto announceWorkshop = [this, workshop, workshopName](const Done& iAnnounced) {
    if (workshop && !_workshops.count(workshopName)) {
      _leader.workshops.insert(workshopName);
      _privateWorkshops.insert(workshopName);
    }
    if (vel::rules::InPrivateSpace(_leader)) return iAnnounced(vel::Status());
    AnnounceWorkshops(iAnnounced);
  };
  if (iCommand.participant == "leader") {
    vel::Expected<PreparedAction> action = [&] {
      vel::CurrentParticipantScope scope(&_leader);
      return coreview::PrepareAction(_leader, iCommand);
    }();
    if (!action) return iReady(action.GetStatus());
    auto outcome = std::make_shared<Outcome>();
    return iReady(SettledStep(
        [this, announceWorkshop, outcome, action = std::move(*action)](const Done& iWorked) {
          announceWorkshop([this, outcome, action, iWorked](const vel::Status& iAnnounced) {
            if (!iAnnounced) return iWorked(iAnnounced);
            _service->Act([&] { *outcome = action(); });
            iWorked(vel::Status());
          });
        },
        [outcome] { return *outcome; }));
  }
  const std::vector<std::string> observers = _service->Observers();
  if (std::find(observers.begin(), observers.end(), iCommand.participant) == observers.end()) {
    std::vector<std::string> names = {std::string(vel::kLeaderName)};
    names.insert(names.end(), observers.begin(), observers.end());
    return iReady(vel::Status::BadInput(UnknownParticipant(iCommand.participant, names)));
  }
  AskObserver(
      iCommand.participant, "check", iCommand.text,
      [this, iReady, announceWorkshop, name = iCommand.participant,
       text = iCommand.text](const vel::Expected<Json>& iChecked) {
        if (!iChecked) return iReady(iChecked.GetStatus());
        auto outcome = std::make_shared<Outcome>();
        iReady(SettledStep(
            [this, announceWorkshop, outcome, name, text](const Done& iWorked) {
              announceWorkshop([this, outcome, name, text, iWorked](const vel::Status& iAnnounced) {
                if (!iAnnounced) return iWorked(iAnnounced);
                AskObserver(name, "act", text,
                            [outcome, name, iWorked](vel::Expected<Json> iReply) {
                              if (!iReply) return iWorked(iReply.GetStatus());
                              const Json& reply = *iReply;
                              if (reply.contains("notes") && reply["notes"].is_array())
                                for (const Json& note : reply["notes"])
                                  if (note.is_string())
                                    outcome->Note(name, note.get<std::string>());
                              iWorked(vel::Status());
                            });
              });
            },
            [outcome] { return *outcome; }));
      });
}

bool DistributedReview::StatesCurrent() const {
  if (!_settled) return false;
  // One catching up has not told its state since it was brought in step, or
  // since a step went on without it: asked again, unless a person waits (its
  // state comes when it answers, and no step waits for it twice).
  std::size_t stated = 0;
  for (const vel::LeaderSession::MemberPresence& member : _service->Presence()) {
    if (member.standing == vel::Standing::Left) continue;
    if (member.catchingUp && !_patience) return false;
    if (_observerStates.count(member.name) > 0)
      ++stated;
    else if (!member.catchingUp)
      return false;  // came since, and is not being brought in step
  }
  // Someone went since: the states are asked for again.
  return stated == _observerStates.size();
}

void DistributedReview::States(Then<std::vector<ParticipantState>> iDone) {
  const auto answer = [this, iDone] {
    std::vector<ParticipantState> states{Capture(_leader, true)};
    states.front().counters = _service->Counters();
    for (const std::string& name : OrderedObservers())
      if (auto state = _observerStates.find(name); state != _observerStates.end())
        states.push_back(state->second);
    iDone(std::move(states));
  };
  if (StatesCurrent()) return answer();
  Settle([answer, iDone](const vel::Status& iSettled) {
    if (!iSettled) return iDone(iSettled);
    answer();
  });
}

}  // namespace coreview
