#include "Actions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Suggest.h"
#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELCSO.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELPathElement.h"
#include "vel/VELVar.h"
#include "vel/VELWorkbench.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

VELFrmWindow& FindWindow(vel::Participant& iParticipant, const std::string& iName) {
  VELFrmWindow* window = iParticipant.Layout().FindWindow(iName);
  if (!window) {
    std::vector<std::string> names;
    for (VELFrmWindow* each : iParticipant.Layout().GetWindowList(0, 0))
      names.push_back(each->GetName());
    throw BadInput("unknown window " + vel::Quoted(iName) + " on " + iParticipant.Name() +
                   DidYouMean(iName, names));
  }
  return *window;
}

void RequireDocument(const vel::Participant& iParticipant, const std::string& iName) {
  if (!iParticipant.Library().Find(iName))
    throw BadInput("unknown document " + vel::Quoted(iName) +
                   DidYouMean(iName, iParticipant.Library().Names()));
}

// The path of an entity that iPath names with a slip in any of its names (a
// letter, or a case, wrong): each name mended in turn among its siblings.
std::string EntitySuggestion(vel::Document& iDocument, std::string_view iPath) {
  std::size_t slash = iPath.find('/');
  if (slash == std::string_view::npos) return "";
  std::string mended(iPath.substr(0, slash));
  const vel::Entity* entity = &iDocument.Root();
  while (slash != std::string_view::npos) {
    const std::size_t next = iPath.find('/', slash + 1);
    const std::string_view name = iPath.substr(slash + 1, next - slash - 1);
    slash = next;
    const vel::Entity* child = entity->FindChild(name);
    if (!child) {
      std::vector<std::string> names;
      names.reserve(entity->Children().size());
      for (const vel::Entity* each : entity->Children()) names.push_back(each->Name());
      const std::optional<std::string> closest = ClosestMatch(name, names);
      if (!closest) return "";
      child = entity->FindChild(*closest);
    }
    mended.append("/").append(child->Name());
    entity = child;
  }
  return " (did you mean " + vel::Quoted(mended) + "?)";
}

VELFrmEditor& CurrentEditor(vel::Participant& iParticipant) {
  VELFrmWindow* window = iParticipant.Layout().GetCurrentWindow();
  if (!window) throw BadInput(iParticipant.Name() + " has no current window");
  return window->GetEditor();
}

// PATH is DOC/ENTITY, in the document of the current window: a user selects
// and edits what the current editor shows.
const vel::Entity& Resolve(vel::Participant& iParticipant, const VELFrmEditor& iEditor,
                           const std::string& iPath) {
  const std::string document = iPath.substr(0, iPath.find('/'));
  RequireDocument(iParticipant, document);
  vel::Document* loaded = iParticipant.FindLoadedDocument(document);
  if (!loaded || !iParticipant.Layout().IsOpen(*loaded))
    throw BadInput("document '" + document + "' is not open on " + iParticipant.Name());
  const vel::Entity* entity = loaded->Resolve(iPath);
  if (!entity)
    throw BadInput("unknown entity " + vel::Quoted(iPath) + EntitySuggestion(*loaded, iPath));
  if (&entity->OwnerDocument() != &iEditor.Document())
    throw BadInput(vel::Quoted(iPath) + " is not in the current window of " + iParticipant.Name() +
                   " (" + iEditor.Document().Name() + ")");
  return *entity;
}

std::vector<const vel::Entity*> ResolveAll(vel::Participant& iParticipant,
                                           const VELFrmEditor& iEditor,
                                           const std::vector<std::string>& iPaths) {
  std::vector<const vel::Entity*> entities;
  entities.reserve(iPaths.size());
  for (const std::string& path : iPaths) entities.push_back(&Resolve(iParticipant, iEditor, path));
  return entities;
}

// One user action is one change: only its last call on the set notifies.
void ChangeSelection(VELCSO& ioSet, Verb iVerb, const std::vector<const vel::Entity*>& iEntities) {
  if (iVerb == Verb::Select || iVerb == Verb::SelectClear) ioSet.Empty(iEntities.empty() ? 1 : 0);
  for (std::size_t i = 0; i < iEntities.size(); ++i) {
    const VELVar<VELPathElement> path(new VELPathElement(vel::Document::ChainTo(*iEntities[i])));
    const int notify = i + 1 == iEntities.size() ? 1 : 0;
    if (iVerb == Verb::SelectRemove)
      ioSet.RemoveElement(path.Get(), notify);
    else
      ioSet.AddElement(path.Get(), notify);
  }
}

Outcome Note(const vel::Participant& iParticipant, std::string iText) {
  Outcome outcome;
  outcome.Note(iParticipant.Name(), std::move(iText));
  return outcome;
}

Outcome Refused(const vel::Participant& iParticipant, const VELCommandHeader& iHeader) {
  Outcome outcome;
  outcome.Refuse(iParticipant.Name(), iHeader.GetName(), Refusal(iParticipant, iHeader));
  return outcome;
}

}  // namespace

bool IsFollowAgain(const Command& iCommand) {
  return iCommand.verb == Verb::Follow && !iCommand.args.empty() && iCommand.args[0] == "again";
}

void CheckFollowAgain(bool iLeader, bool iActive) {
  if (iLeader) throw BadInput("the leader follows nobody: 'follow again' is an observer's");
  if (!iActive) throw BadInput("no co-review is running");
}

std::string Refusal(const vel::Participant& iParticipant, const VELCommandHeader& iHeader) {
  std::string modes;
  for (unsigned int mode : iParticipant.modesInForce)
    if (iHeader.GetAvailability(mode) != 1)
      modes += (modes.empty() ? "" : ", ") + std::to_string(mode);
  return iHeader.GetName() + " refused: not available in mode " + modes;
}

PreparedAction PrepareAction(vel::Participant& iParticipant, const Command& iCommand) {
  vel::Participant* participant = &iParticipant;
  const std::vector<std::string>& args = iCommand.args;
  switch (iCommand.verb) {
    case Verb::Open: {
      const std::string& document = args.at(0);
      RequireDocument(*participant, document);
      if (!iCommand.windowName.empty() && participant->Layout().FindWindow(iCommand.windowName))
        throw BadInput("window " + vel::Quoted(iCommand.windowName) + " is open already on " +
                       participant->Name());
      return [participant, document, shared = !iCommand.isPrivate, name = iCommand.windowName] {
        participant->nextWindowCollaborated = shared;
        participant->Layout().OpenWindow(participant->LoadDocument(document), name);
        return Outcome{};
      };
    }
    case Verb::Activate: {
      VELFrmWindow* window = &FindWindow(*participant, args.at(0));
      return [participant, window] {
        participant->Layout().SetCurrentWindow(window);
        return Outcome{};
      };
    }
    case Verb::Close: {
      VELFrmWindow* window = &FindWindow(*participant, args.at(0));
      return [participant, window] {
        VELCommandHeader* header = participant->FindHeader("FileClose");
        if (!header) return Note(*participant, "the frame has no FileClose command");
        // A refused command leaves the windows as they were.
        if (!header->CanStart()) {
          header->StartHeaderCommand();
          return Refused(*participant, *header);
        }
        participant->Layout().SetCurrentWindow(window);
        header->StartHeaderCommand();
        return Outcome{};
      };
    }
    case Verb::Select:
    case Verb::SelectAdd:
    case Verb::SelectRemove:
    case Verb::SelectClear: {
      VELFrmEditor& editor = CurrentEditor(*participant);
      std::vector<const vel::Entity*> entities = ResolveAll(*participant, editor, args);
      return [set = editor.GetCSO(), verb = iCommand.verb, entities = std::move(entities)] {
        ChangeSelection(*set, verb, entities);
        return Outcome{};
      };
    }
    case Verb::Edit:
    case Verb::ActivateCommand: {
      VELFrmEditor* editor = &CurrentEditor(*participant);
      const vel::Entity* entity = &Resolve(*participant, *editor, args.at(0));
      const bool edit = iCommand.verb == Verb::Edit;
      return [participant, editor, entity, edit] {
        VELCommandHeader* header = participant->FindHeader(edit ? "EditObject" : "ActivateObject");
        if (header && !header->CanStart()) return Refused(*participant, *header);
        if (edit) {
          editor->SetUIActiveObject(VELPathElement(vel::Document::ChainTo(*entity)));
        } else {
          ChangeSelection(*editor->GetCSO(), Verb::Select, {entity});
          // The frame owns the command once it has started.
          new VELFrmActivateCommand();
        }
        return Outcome{};
      };
    }
    case Verb::Workbench:
    case Verb::Workshop: {
      const bool workshop = iCommand.verb == Verb::Workshop;
      return [participant, name = args.at(0), workshop] {
        if (workshop)
          participant->Context().SetWorkshopName(VELString(name));
        else
          participant->Context().SetWorkbenchName(VELString(name));
        return Outcome{};
      };
    }
    case Verb::View: {
      FindWindow(*participant, args.at(0));
      const vel::Expected<vel::Camera> camera = vel::DecodeCamera(args.at(1));
      if (!camera) throw BadInput(camera.GetStatus().Why());
      return [participant, window = args.at(0), camera = *camera] {
        participant->View().Move(window, camera);
        return Outcome{};
      };
    }
    case Verb::Follow:
      // Again: the leader's cameras once more, as on; the review brings the
      // rest in step.
      return [participant, follow = args.at(0) != "off"] {
        participant->View().SetFollowing(follow);
        return Outcome{};
      };
    default:
      throw BadInput(std::string("'") + VerbName(iCommand.verb) +
                     "' is not a participant's action");
  }
}

}  // namespace coreview
