#include "Runner.h"

#include <utility>

#include "Limits.h"
#include "Listing.h"
#include "Table.h"

namespace coreview {

struct Runner::ScriptPass {
  Script script;
  Done done;
  std::size_t next = 0;
  bool waiting = false;  // for the completion of the command submitted last
  bool inside = false;   // Continue is on the stack: a completion at once goes on from there
  vel::Status failure;
};

Runner::Runner(Review& iReview, std::ostream& oOut, std::ostream& oErr)
    : _review(iReview), _out(oOut), _err(oErr), _timeline(oOut) {}

vel::Status Runner::At(const std::string& iFile, const Command& iCommand, vel::Status iStatus) {
  if (iStatus.GetKind() != vel::Status::Kind::BadInput) return iStatus;
  return ScriptFailure(iFile, iCommand.line, iStatus.Why());
}

namespace {

// What the review could not give although the line was good: a failure, not
// bad input of the line.
vel::Status NotOfTheLine(vel::Status iStatus) {
  if (iStatus.GetKind() != vel::Status::Kind::BadInput) return iStatus;
  return vel::Status::Failed(iStatus.Why());
}

}  // namespace

void Runner::Submit(const std::string& iFile, const Command& iCommand, const Done& iDone) {
  const auto told = [iFile, iCommand, iDone](vel::Status iStatus) {
    iDone(At(iFile, iCommand, std::move(iStatus)));
  };
  switch (iCommand.verb) {
    case Verb::Heading:
      _timeline.Heading(iCommand.text);
      return iDone(vel::Status());
    case Verb::Set:
    case Verb::Unset:
    case Verb::ProjectLevel: {
      // The module reads its switches once, from the start of the co-review on.
      if (_started)
        return told(vel::Status::BadInput(std::string("'") + VerbName(iCommand.verb) +
                                          "' only before 'start'"));
      const auto shown = [this, told, line = iCommand.text](vel::Status iStatus) {
        if (iStatus) _timeline.Echo(line);
        told(std::move(iStatus));
      };
      if (iCommand.verb == Verb::ProjectLevel)
        return _review.SetProjectLevel(iCommand.number, shown);
      return _review.SetVariable(iCommand.args.at(0),
                                 iCommand.verb == Verb::Set
                                     ? std::optional<std::string>(iCommand.args.at(1))
                                     : std::nullopt,
                                 shown);
    }
    case Verb::Document:
      return _review.DefineDocument(
          DefinitionOf(iCommand), [this, told, line = ShortCommand(iCommand)](vel::Status iStatus) {
            if (iStatus) _timeline.Echo(line);
            told(std::move(iStatus));
          });
    case Verb::Load:
      return _files.Load(
          _review, iFile, iCommand, _err,
          [this, told, line = ShortCommand(iCommand)](vel::Expected<std::string> iSummary) {
            if (!iSummary) return told(iSummary.GetStatus());
            _timeline.Echo(line);
            _timeline.Line("    " + *iSummary);
            told(vel::Status());
          });
    case Verb::List:
      _timeline.Echo(iCommand.text);
      if (iCommand.args.at(0) == "documents") {
        ListDocuments(_out, _review.Documents());
        return told(vel::Status());
      }
      return told(ListEntities(_out, _review.Documents(), iCommand.args.at(1)));
    case Verb::Expect:
      return Expect(iFile, iCommand, iDone);
    case Verb::Print:
      return PrintState([iDone](vel::Status iStatus) { iDone(NotOfTheLine(std::move(iStatus))); });
    case Verb::Who:
      _timeline.Echo(iCommand.text);
      return FetchState([this, iDone](vel::Expected<ReviewState> iState) {
        if (!iState) return iDone(NotOfTheLine(iState.GetStatus()));
        const PresenceState presence = ShownPresence(*iState);
        const ParticipantState* self = iState->Find(presence.self);
        PrintPresence(_out, presence, self ? self->counters : vel::SessionCounters());
        iDone(vel::Status());
      });
    default:
      return Step(iFile, iCommand, iDone);
  }
}

void Runner::Step(const std::string& iFile, const Command& iCommand, const Done& iDone) {
  const auto told = [iFile, iCommand, iDone](vel::Status iStatus) {
    iDone(At(iFile, iCommand, std::move(iStatus)));
  };
  _review.Prepare(iCommand, [this, iCommand, iDone, told](vel::Expected<Review::LaterStep> iStep) {
    if (!iStep) return told(iStep.GetStatus());
    _review.States([this, iCommand, iDone, told, step = std::move(*iStep)](
                       vel::Expected<std::vector<ParticipantState>> iBefore) {
      if (!iBefore) return told(iBefore.GetStatus());
      if (iCommand.verb == Verb::Join && iBefore->size() > static_cast<std::size_t>(kMaxObservers))
        return told(vel::Status::BadInput(std::to_string(kMaxObservers) +
                                          " observers take part already: no more may join"));
      _timeline.Command(iCommand);
      step([this, iCommand, iDone, told,
            before = std::move(*iBefore)](vel::Expected<Outcome> iOutcome) {
        if (!iOutcome) return told(iOutcome.GetStatus());
        _review.States([this, iCommand, iDone, told, before, outcome = std::move(*iOutcome)](
                           vel::Expected<std::vector<ParticipantState>> iAfter) {
          if (!iAfter) return told(iAfter.GetStatus());
          ReviewState after;
          after.participants = std::move(*iAfter);
          TrackSharedWindow(after, _shared);
          _timeline.Changes(before, after.participants, outcome);
          if (iCommand.verb == Verb::Start) _started = true;
          iDone(vel::Status());
        });
      });
    });
  });
}

void Runner::Expect(const std::string& iFile, const Command& iCommand, const Done& iDone) {
  FetchState([this, iFile, iCommand, iDone](vel::Expected<ReviewState> iState) {
    if (!iState) return iDone(At(iFile, iCommand, iState.GetStatus()));
    const ReviewState& state = *iState;
    std::optional<Value> actual;
    std::string subject = iCommand.field;
    if (iCommand.participant.empty()) {
      actual = Value{false, state.inStep ? "true" : "false", {}};
    } else {
      const ParticipantState* participant = state.Find(iCommand.participant);
      if (!participant) {
        std::vector<std::string> names;
        for (const ParticipantState& each : state.participants) names.push_back(each.name);
        return iDone(At(iFile, iCommand,
                        vel::Status::BadInput(UnknownParticipant(iCommand.participant, names))));
      }
      actual = FieldValue(*participant, iCommand.field);
      subject = iCommand.participant + " " + iCommand.field;
    }
    if (!actual || !(*actual == iCommand.expected)) {
      ++_failed;
      _err << iFile << ":" << iCommand.line << ": expect failed: " << subject << ": expected "
           << FormatValue(iCommand.expected) << ", actual "
           << (actual ? FormatValue(*actual) : std::string("nothing at that position")) << "\n";
    }
    iDone(vel::Status());
  });
}

void Runner::FetchState(const Then<ReviewState>& iDone) {
  _review.States([this, iDone](vel::Expected<std::vector<ParticipantState>> iStates) {
    if (!iStates) return iDone(iStates.GetStatus());
    ReviewState state;
    state.participants = std::move(*iStates);
    state.presence = _review.Presence();
    ComputeInStep(state, _shared);
    iDone(std::move(state));
  });
}

void Runner::PrintState(const Done& iDone) {
  FetchState([this, iDone](vel::Expected<ReviewState> iState) {
    if (!iState) return iDone(iState.GetStatus());
    _out << "\n";
    PrintTable(_out, *iState);
    _out << "\n";
    PrintInStep(_out, *iState);
    iDone(vel::Status());
  });
}

void Runner::SubmitScript(const Script& iScript, Done iDone) {
  auto pass = std::make_shared<ScriptPass>();
  pass->script = iScript;
  pass->done = std::move(iDone);
  Continue(pass);
}

// Iterates while the commands finish at once, so that a long script of a
// review that completes immediately does not nest a call per command.
void Runner::Continue(const std::shared_ptr<ScriptPass>& iPass) {
  iPass->inside = true;
  const std::vector<Command>& commands = iPass->script.commands;
  while (!iPass->waiting && iPass->next < commands.size()) {
    const Command& command = commands[iPass->next++];
    iPass->waiting = true;
    Submit(iPass->script.file, command, [this, iPass](vel::Status iStatus) {
      iPass->waiting = false;
      if (!iStatus) {
        iPass->failure = std::move(iStatus);
        iPass->next = iPass->script.commands.size();
      }
      if (!iPass->inside) Continue(iPass);
    });
  }
  iPass->inside = false;
  if (!iPass->waiting && iPass->done) std::exchange(iPass->done, nullptr)(iPass->failure);
}

vel::Status Runner::Run(const std::string& iFile, const Command& iCommand) {
  return Await(_review.Loop(), [&](const Done& iDone) { Submit(iFile, iCommand, iDone); });
}

vel::Status Runner::RunScript(const Script& iScript) {
  return Await(_review.Loop(), [&](Done iDone) { SubmitScript(iScript, std::move(iDone)); });
}

vel::Expected<ReviewState> Runner::State() {
  vel::Expected<ReviewState> state = Await<ReviewState>(
      _review.Loop(), [this](const Then<ReviewState>& iDone) { FetchState(iDone); });
  if (!state) return NotOfTheLine(state.GetStatus());
  return state;
}

vel::Status Runner::PrintState() {
  return NotOfTheLine(Await(_review.Loop(), [this](const Done& iDone) { PrintState(iDone); }));
}

}  // namespace coreview
