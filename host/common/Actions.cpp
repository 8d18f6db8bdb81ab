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

vel::Expected<VELFrmWindow*> FindWindow(vel::Participant& iParticipant, const std::string& iName) {
  VELFrmWindow* window = iParticipant.Layout().FindWindow(iName);
  if (window) return window;
  std::vector<std::string> names;
  for (VELFrmWindow* each : iParticipant.Layout().GetWindowList(0, 0))
    names.push_back(each->GetName());
  return vel::Status::BadInput("unknown window " + vel::Quoted(iName) + " on " +
                               iParticipant.Name() + DidYouMean(iName, names));
}

vel::Status RequireDocument(const vel::Participant& iParticipant, const std::string& iName) {
  if (iParticipant.Library().Find(iName)) return vel::Status();
  return vel::Status::BadInput("unknown document " + vel::Quoted(iName) +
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

vel::Expected<VELFrmEditor*> CurrentEditor(vel::Participant& iParticipant) {
  VELFrmWindow* window = iParticipant.Layout().GetCurrentWindow();
  if (!window) return vel::Status::BadInput(iParticipant.Name() + " has no current window");
  return &window->GetEditor();
}

// PATH is DOC/ENTITY, in the document of the current window: a user selects
// and edits what the current editor shows.
vel::Expected<const vel::Entity*> Resolve(vel::Participant& iParticipant,
                                          const VELFrmEditor& iEditor, const std::string& iPath) {
  const std::string document = iPath.substr(0, iPath.find('/'));
  if (vel::Status required = RequireDocument(iParticipant, document); !required) return required;
  vel::Document* loaded = iParticipant.FindLoadedDocument(document);
  if (!loaded || !iParticipant.Layout().IsOpen(*loaded))
    return vel::Status::BadInput("document '" + document + "' is not open on " +
                                 iParticipant.Name());
  const vel::Entity* entity = loaded->Resolve(iPath);
  if (!entity)
    return vel::Status::BadInput("unknown entity " + vel::Quoted(iPath) +
                                 EntitySuggestion(*loaded, iPath));
  if (&entity->OwnerDocument() != &iEditor.Document())
    return vel::Status::BadInput(vel::Quoted(iPath) + " is not in the current window of " +
                                 iParticipant.Name() + " (" + iEditor.Document().Name() + ")");
  return entity;
}

vel::Expected<std::vector<const vel::Entity*>> ResolveAll(vel::Participant& iParticipant,
                                                          const VELFrmEditor& iEditor,
                                                          const std::vector<std::string>& iPaths) {
  std::vector<const vel::Entity*> entities;
  entities.reserve(iPaths.size());
  for (const std::string& path : iPaths) {
    vel::Expected<const vel::Entity*> entity = Resolve(iParticipant, iEditor, path);
    if (!entity) return entity.GetStatus();
    entities.push_back(*entity);
  }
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

vel::Status CheckFollowAgain(bool iLeader, bool iActive) {
  if (iLeader)
    return vel::Status::BadInput("the leader follows nobody: 'follow again' is an observer's");
  if (!iActive) return vel::Status::BadInput("no co-review is running");
  return vel::Status();
}

std::string Refusal(const vel::Participant& iParticipant, const VELCommandHeader& iHeader) {
  std::string modes;
  for (unsigned int mode : iParticipant.modesInForce)
    if (iHeader.GetAvailability(mode) != 1)
      modes += (modes.empty() ? "" : ", ") + std::to_string(mode);
  return iHeader.GetName() + " refused: not available in mode " + modes;
}

vel::Expected<PreparedAction> PrepareAction(vel::Participant& iParticipant,
                                            const Command& iCommand) {
  vel::Participant* participant = &iParticipant;
  const std::vector<std::string>& args = iCommand.args;
  switch (iCommand.verb) {
    case Verb::Open: {
      const std::string& document = args.at(0);
      if (vel::Status required = RequireDocument(*participant, document); !required)
        return required;
      if (!iCommand.windowName.empty() && participant->Layout().FindWindow(iCommand.windowName))
        return vel::Status::BadInput("window " + vel::Quoted(iCommand.windowName) +
                                     " is open already on " + participant->Name());
      return PreparedAction(
          [participant, document, shared = !iCommand.isPrivate, name = iCommand.windowName] {
            participant->nextWindowCollaborated = shared;
            participant->Layout().OpenWindow(*participant->LoadDocument(document), name);
            return Outcome{};
          });
    }
    case Verb::Activate: {
      vel::Expected<VELFrmWindow*> window = FindWindow(*participant, args.at(0));
      if (!window) return window.GetStatus();
      return PreparedAction([participant, window = *window] {
        participant->Layout().SetCurrentWindow(window);
        return Outcome{};
      });
    }
    case Verb::Close: {
      vel::Expected<VELFrmWindow*> window = FindWindow(*participant, args.at(0));
      if (!window) return window.GetStatus();
      return PreparedAction([participant, window = *window] {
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
      });
    }
    case Verb::Select:
    case Verb::SelectAdd:
    case Verb::SelectRemove:
    case Verb::SelectClear: {
      vel::Expected<VELFrmEditor*> editor = CurrentEditor(*participant);
      if (!editor) return editor.GetStatus();
      vel::Expected<std::vector<const vel::Entity*>> entities =
          ResolveAll(*participant, **editor, args);
      if (!entities) return entities.GetStatus();
      return PreparedAction(
          [set = (*editor)->GetCSO(), verb = iCommand.verb, entities = std::move(*entities)] {
            ChangeSelection(*set, verb, entities);
            return Outcome{};
          });
    }
    case Verb::Edit:
    case Verb::ActivateCommand: {
      vel::Expected<VELFrmEditor*> editor = CurrentEditor(*participant);
      if (!editor) return editor.GetStatus();
      vel::Expected<const vel::Entity*> entity = Resolve(*participant, **editor, args.at(0));
      if (!entity) return entity.GetStatus();
      const bool edit = iCommand.verb == Verb::Edit;
      return PreparedAction([participant, editor = *editor, entity = *entity, edit] {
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
      });
    }
    case Verb::Workbench:
    case Verb::Workshop: {
      const bool workshop = iCommand.verb == Verb::Workshop;
      return PreparedAction([participant, name = args.at(0), workshop] {
        if (workshop)
          participant->Context().SetWorkshopName(VELString(name));
        else
          participant->Context().SetWorkbenchName(VELString(name));
        return Outcome{};
      });
    }
    case Verb::View: {
      if (vel::Expected<VELFrmWindow*> window = FindWindow(*participant, args.at(0)); !window)
        return window.GetStatus();
      const vel::Expected<vel::Camera> camera = vel::DecodeCamera(args.at(1));
      if (!camera) return vel::Status::BadInput(camera.GetStatus().Why());
      return PreparedAction([participant, window = args.at(0), camera = *camera] {
        participant->View().Move(window, camera);
        return Outcome{};
      });
    }
    case Verb::Follow:
      // Again: the leader's cameras once more, as on; the review brings the
      // rest in step.
      return PreparedAction([participant, follow = args.at(0) != "off"] {
        participant->View().SetFollowing(follow);
        return Outcome{};
      });
    default:
      return vel::Status::BadInput(std::string("'") + VerbName(iCommand.verb) +
                                   "' is not a participant's action");
  }
}

}  // namespace coreview
