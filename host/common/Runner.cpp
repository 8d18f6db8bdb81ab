#include "Runner.h"

#include "Limits.h"
#include "Listing.h"
#include "Table.h"

namespace coreview {

Runner::Runner(Review& iReview, std::ostream& oOut, std::ostream& oErr)
    : _review(iReview), _out(oOut), _err(oErr), _timeline(oOut) {}

void Runner::RunScript(const Script& iScript) {
  for (const Command& command : iScript.commands) Run(iScript.file, command);
}

void Runner::Run(const std::string& iFile, const Command& iCommand) {
  try {
    switch (iCommand.verb) {
      case Verb::Heading:
        _timeline.Heading(iCommand.text);
        return;
      case Verb::Set:
      case Verb::Unset:
      case Verb::ProjectLevel:
        // The module reads its switches once, from the start of the co-review on.
        if (_started)
          throw BadInput(std::string("'") + VerbName(iCommand.verb) + "' only before 'start'");
        if (iCommand.verb == Verb::ProjectLevel)
          _review.SetProjectLevel(iCommand.number);
        else
          _review.SetVariable(iCommand.args.at(0),
                              iCommand.verb == Verb::Set
                                  ? std::optional<std::string>(iCommand.args.at(1))
                                  : std::nullopt);
        _timeline.Echo(iCommand.text);
        return;
      case Verb::Document: {
        vel::DocumentDefinition definition{iCommand.args.at(0), iCommand.args.at(1), {}};
        definition.entities.assign(iCommand.args.begin() + 2, iCommand.args.end());
        _review.DefineDocument(std::move(definition));
        _timeline.Echo(ShortCommand(iCommand));
        return;
      }
      case Verb::Load: {
        const std::string summary = _files.Load(_review, iFile, iCommand, _err);
        _timeline.Echo(ShortCommand(iCommand));
        _timeline.Line("    " + summary);
        return;
      }
      case Verb::Expect:
        Expect(iFile, iCommand);
        return;
      case Verb::Print:
        PrintState();
        return;
      case Verb::List:
        _timeline.Echo(iCommand.text);
        if (iCommand.args.at(0) == "documents")
          ListDocuments(_out, _review.Documents());
        else
          ListEntities(_out, _review.Documents(), iCommand.args.at(1));
        return;
      default:
        Step(iCommand);
        return;
    }
  } catch (const BadInput& error) {
    throw ScriptError(iFile, iCommand.line, error.what());
  }
}

void Runner::Step(const Command& iCommand) {
  const Review::Step step = _review.Prepare(iCommand);
  const std::vector<ParticipantState> before = _review.States();
  if (iCommand.verb == Verb::Join && before.size() > static_cast<std::size_t>(kMaxObservers))
    throw BadInput(std::to_string(kMaxObservers) +
                   " observers take part already: no more may join");
  _timeline.Command(iCommand);
  const Outcome outcome = step();
  ReviewState after;
  after.participants = _review.States();
  TrackSharedWindow(after, _shared);
  _timeline.Changes(before, after.participants, outcome);
  if (iCommand.verb == Verb::Start) _started = true;
}

void Runner::Expect(const std::string& iFile, const Command& iCommand) {
  const ReviewState state = State();
  std::optional<Value> actual;
  std::string subject = iCommand.field;
  if (iCommand.participant.empty()) {
    actual = Value{false, state.inStep ? "true" : "false", {}};
  } else {
    const ParticipantState* participant = state.Find(iCommand.participant);
    if (!participant) throw BadInput("unknown participant '" + iCommand.participant + "'");
    actual = FieldValue(*participant, iCommand.field);
    subject = iCommand.participant + " " + iCommand.field;
  }
  if (actual && *actual == iCommand.expected) return;
  ++_failed;
  _err << iFile << ":" << iCommand.line << ": expect failed: " << subject << ": expected "
       << FormatValue(iCommand.expected) << ", actual "
       << (actual ? FormatValue(*actual) : std::string("nothing at that position")) << "\n";
}

ReviewState Runner::State() {
  ReviewState state;
  state.participants = _review.States();
  ComputeInStep(state, _shared);
  return state;
}

void Runner::PrintState() {
  const ReviewState state = State();
  _out << "\n";
  PrintTable(_out, state);
  _out << "\n";
  PrintInStep(_out, state);
}

}  // namespace coreview
