#include "vel/service/CoReviewRules.h"

#include <set>

#include "vel/VELCommandHeader.h"
#include "vel/VELInterfaces.h"
#include "vel/VELString.h"
#include "vel/frame/ObjectModel.h"
#include "vel/service/DocumentDigest.h"

namespace vel {
namespace {

class CoReviewObject final : public VELIICoReview {
 public:
  explicit CoReviewObject(std::string iId) : _id(std::move(iId)) {}
  const char* GetCoReviewId() override { return _id.c_str(); }

 private:
  std::string _id;
};

template <class Notification>
void Publish(Participant& iParticipant) {
  CurrentParticipantScope scope(&iParticipant);
  const VELVar<Notification> notification(new Notification());
  iParticipant.ApplicationBus().DispatchCallbacks(Notification::ClassName(), nullptr,
                                                  notification.Get());
}

}  // namespace

MessengerSet::MessengerSet(Participant& iParticipant) {
  CurrentParticipantScope scope(&iParticipant);
  for (const std::string& component : ComponentsWithFactory())
    if (VELVar<VELIcoMessenger> messenger(CreateMessenger(component)); messenger)
      _messengers.emplace_back(component, std::move(messenger));
}

MessengerSet::~MessengerSet() {
  // Last made, first gone.
  while (!_messengers.empty()) _messengers.pop_back();
}

VELIcoMessenger* MessengerSet::Find(std::string_view iComponent) const {
  for (const auto& [component, messenger] : _messengers)
    if (component == iComponent) return messenger.Get();
  return nullptr;
}

namespace rules {

VELIICoReview* NewCoReview(std::string iId) {
  return new CoReviewObject(std::move(iId));
}

int WindowIdOf(VELFrmWindow* iWindow) {
  const auto id = VELQueryInterface<VELIAfrWindowId>(iWindow, IID_VELIAfrWindowId);
  return id ? id->GetWindowId() : -1;
}

void SetWindowIdOf(VELFrmWindow* iWindow, int iValue) {
  if (const auto id = VELQueryInterface<VELIAfrWindowId>(iWindow, IID_VELIAfrWindowId))
    id->SetWindowId(iValue);
}

void ApplyRoleMode(Participant& iParticipant, Role iRole) {
  CurrentParticipantScope scope(&iParticipant);
  if (const auto availability = VELQueryInterface<VELIAfrCommandHeadersAvailability>(
          &iParticipant.Frame(), IID_VELIAfrCommandHeadersAvailability))
    availability->ApplyCommandHeadersAvailability(iRole == Role::Leader ? kLeaderMode
                                                                        : kObserverMode);
}

void LiftRoleModes(Participant& iParticipant) {
  CurrentParticipantScope scope(&iParticipant);
  for (unsigned int mode : std::set<unsigned int>(iParticipant.modesInForce))
    VELAfrApplyHeaderAvailability(mode, 0, nullptr, VELString());
}

bool InPrivateSpace(Participant& iLeader) {
  VELFrmWindow* window = iLeader.Layout().GetCurrentWindow();
  return window && !window->IsCollaborated();
}

bool Carried(Participant& iLeader, std::string_view iMessenger) {
  // The window first: it is the cheaper test.
  return !InPrivateSpace(iLeader) || iMessenger == kWindowMessenger;
}

std::vector<std::string> StartLeader(Participant& iLeader, MessengerSet& iMessengers) {
  Publish<VELCollabCoreviewStartPublishNotif>(iLeader);
  std::vector<std::string> failed;
  {
    CurrentParticipantScope scope(&iLeader);
    for (const auto& [component, messenger] : iMessengers.All())
      if (FAILED(messenger->AddLeaderCallbacks())) failed.push_back(component);
  }
  ApplyRoleMode(iLeader, Role::Leader);
  return failed;
}

void StartObserver(Participant& iObserver) {
  Publish<VELCollabCoreviewStartListenNotif>(iObserver);
  ApplyRoleMode(iObserver, Role::Observer);
}

void RetryLeaderCallbacks(Participant& iLeader, MessengerSet& iMessengers,
                          std::vector<std::string>& ioPending) {
  CurrentParticipantScope scope(&iLeader);
  std::erase_if(ioPending, [&](const std::string& iComponent) {
    VELIcoMessenger* messenger = iMessengers.Find(iComponent);
    return !messenger || SUCCEEDED(messenger->AddLeaderCallbacks());
  });
}

void ForceSynchro(Participant& iLeader, MessengerSet& iMessengers) {
  CurrentParticipantScope scope(&iLeader);
  const bool privateSpace = InPrivateSpace(iLeader);
  for (const auto& [component, messenger] : iMessengers.All())
    if (!privateSpace || component != kWindowMessenger) messenger->ForceSynchro();
}

void EndLeader(Participant& iLeader, MessengerSet& iMessengers) {
  CurrentParticipantScope scope(&iLeader);
  for (const auto& [component, messenger] : iMessengers.All()) messenger->RemoveLeaderCallbacks();
}

void EndParticipant(Participant& iParticipant) {
  Publish<VELCollabCoreviewEndNotif>(iParticipant);
  iParticipant.SetCoReview(nullptr);
  LiftRoleModes(iParticipant);
}

std::vector<SharedWindow> SharedWindowsOf(Participant& iLeader) {
  CurrentParticipantScope scope(&iLeader);
  std::vector<SharedWindow> shared;
  const auto share = [&](VELFrmWindow* iWindow, bool iCurrent) {
    const std::string& document = iWindow->GetDocument().Name();
    shared.push_back(
        {document, iWindow->GetName(), WindowIdOf(iWindow), iCurrent, DigestOf(iLeader, document)});
  };
  VELFrmWindow* current = iLeader.Layout().GetCurrentWindow();
  for (VELFrmWindow* window : iLeader.Layout().GetWindowList(0, 0))
    if (window->IsCollaborated() && window != current) share(window, false);
  if (current && current->IsCollaborated()) share(current, true);
  return shared;
}

void OpenForJoin(Participant& iJoiner, const std::vector<SharedWindow>& iWindows) {
  CurrentParticipantScope scope(&iJoiner);
  for (const SharedWindow& window : iWindows) {
    iJoiner.nextWindowCollaborated = true;
    VELFrmWindow* opened =
        iJoiner.Layout().OpenWindow(*iJoiner.LoadDocument(window.document), window.name);
    if (!window.current) SetWindowIdOf(opened, window.id);
  }
}

bool SharesWindow(Participant& iLeader, std::string_view iWindow) {
  CurrentParticipantScope scope(&iLeader);
  VELFrmWindow* window = iLeader.Layout().FindWindow(std::string(iWindow));
  return window && window->IsCollaborated();
}

bool IsShared(VELFrmWindow& iWindow) {
  return iWindow.IsCollaborated();
}

void OpenShared(Participant& iObserver, const std::string& iDocument, const std::string& iWindow) {
  CurrentParticipantScope scope(&iObserver);
  iObserver.nextWindowCollaborated = true;
  iObserver.Layout().OpenWindow(*iObserver.LoadDocument(iDocument), iWindow);
  iObserver.CollectGarbage();
}

}  // namespace rules
}  // namespace vel
