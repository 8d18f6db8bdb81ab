#include "FrameDigest.h"

#include <set>
#include <sstream>

#include "vel/VELCSO.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELInterfaces.h"
#include "vel/VELPathElement.h"
#include "vel/frame/ObjectModel.h"
#include "window/VELAfrCollabFrmWindow.h"

namespace vel::fuzzing {
namespace {

std::string NameOf(VELBaseUnknown* iObject) {
  if (iObject->IsAKindOf(VELPathElement::ClassName()))
    return static_cast<VELPathElement*>(iObject)->Identifier();
  return std::string("<") + iObject->IsA() + ">";
}

// The id of the window's collaboration extension, read without making one.
std::string WindowId(VELFrmWindow& iWindow) {
  VELBaseUnknown* extension = iWindow.FindExtension(IID_VELIAfrWindowId);
  return extension ? std::to_string(static_cast<VELIAfrWindowId*>(extension)->GetWindowId())
                   : "none";
}

void Editor(std::ostream& ioOut, VELFrmEditor& iEditor) {
  VELCSO& set = *iEditor.GetCSO();
  ioOut << "editor " << iEditor.Document().Name() << " selection";
  set.InitElementList();
  for (VELBaseUnknown* member; (member = set.NextElement());) ioOut << ' ' << NameOf(member);
  ioOut << " registrations " << set.CountCallbacks() << " uiActive "
        << iEditor.GetUIActivePath().Identifier() << '\n';
}

void Record(std::ostream& ioOut, const FrameRecord& iRecord) {
  for (const Notice& notice : iRecord.notices)
    ioOut << "notice " << notice.dialog << '|' << notice.title << '|' << notice.message << '\n';
  for (const std::string& name : iRecord.commandsStarted) ioOut << "started " << name << '\n';
  for (const std::string& name : iRecord.commandsRefused) ioOut << "refused " << name << '\n';
  for (const AvailabilityCall& call : iRecord.availability)
    ioOut << "availability " << call.mode << ' ' << call.flag << '\n';
  for (const SelectionCall& call : iRecord.selection)
    ioOut << "selection " << call.operation << ' ' << call.element << ' ' << call.notify << '\n';
  ioOut << "activateCommands " << iRecord.activateCommands << " collaborationResets "
        << iRecord.collaborationResets << " sent " << iRecord.sent.size() << " unresolved "
        << iRecord.unresolvedPaths << " messages " << iRecord.messagesSent << '/'
        << iRecord.messagesReceived << " recording " << iRecord.recordSelectionCalls
        << iRecord.recordSentMessages << '\n';
}

}  // namespace

std::string FrameDigest(Participant& iParticipant) {
  std::ostringstream out;
  VELFrmLayout& layout = iParticipant.Layout();
  std::set<VELFrmEditor*> editors;
  for (VELFrmWindow* window : layout.GetWindowList(0, 0)) {
    out << "window " << window->GetName() << ' ' << window->GetDocument().Name() << " shared "
        << window->IsCollaborated() << " id " << WindowId(*window) << " registrations "
        << window->CountCallbacks() << '\n';
    if (editors.insert(&window->GetEditor()).second) Editor(out, window->GetEditor());
  }
  VELFrmWindow* current = layout.GetCurrentWindow();
  out << "current " << (current ? current->GetName() : "none") << '\n';
  VELFrmContext& context = iParticipant.Context();
  out << "workbench " << context.GetWorkbenchName().Str() << " workshop "
      << context.GetWorkshopName().Str() << " workshops";
  for (const std::string& workshop : iParticipant.workshops) out << ' ' << workshop;
  out << "\nmodes";
  for (unsigned int mode : iParticipant.modesInForce) out << ' ' << mode;
  out << "\nnextWindowCollaborated " << iParticipant.nextWindowCollaborated << '\n';
  Record(out, iParticipant.Record());
  out << "registrations layout " << layout.CountCallbacks() << " editors "
      << layout.GetCallbackManager()->CountCallbacks() << " bus "
      << iParticipant.ApplicationBus().CountCallbacks() << " frame "
      << iParticipant.Frame().CountCallbacks() << '\n';
  out << "module " << VELAfrCollabFrmWindow::HighestWindowId << ' '
      << VELAfrCollabFrmWindow::LeaderInPublicSpace << " objects " << LiveObjectCount() << '\n';
  return out.str();
}

}  // namespace vel::fuzzing
