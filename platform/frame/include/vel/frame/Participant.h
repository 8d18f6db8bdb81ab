// A participant of a co-review: one application frame with its layout,
// documents, workbench context, command headers and collaboration endpoints.
// In embedded mode several live in one process and one of them is current:
// every static frame call resolves against it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vel/VELAfrFrameLayoutServices.h"
#include "vel/VELApplicationFrame.h"
#include "vel/VELCollabServices.h"
#include "vel/VELCommandHeader.h"
#include "vel/VELFrmLayout.h"
#include "vel/VELVar.h"
#include "vel/VELWorkbench.h"
#include "vel/frame/Document.h"
#include "vel/frame/FrameRecord.h"
#include "vel/frame/ViewFollow.h"

namespace vel {

class Participant {
 public:
  // Hands a message from one of this participant's messengers to the
  // collaboration service.
  using Outbox = std::function<void(std::string_view iMessenger, std::string_view iBytes)>;

  Participant(std::string iName, const DocumentLibrary& iLibrary);
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;
  ~Participant();

  // Inline: every static frame call asks for it.
  static Participant* Current() { return _current; }

  const std::string& Name() const { return _name; }
  // A participant may be named once the co-review has given it its name.
  void SetName(std::string iName) { _name = std::move(iName); }
  VELApplicationFrame& Frame() { return *_frame; }
  VELFrmLayout& Layout() { return *_layout; }
  VELFrmContext& Context() { return _context; }
  VELAfrFrameLayoutServices& LayoutServices() { return *_layoutServices; }
  VELEventSubscriber& ApplicationBus() { return *_bus; }

  // Documents: loaded on first open, kept as long as the participant; null
  // for a name that the library does not define.
  Document* LoadDocument(std::string_view iName);
  Document* FindLoadedDocument(std::string_view iName);
  // The entity with that identifier in a document open in one of the windows.
  Entity* ResolveOpenEntity(std::string_view iIdentifier);
  const DocumentLibrary& Library() const { return _library; }

  // Window services: whether the next window created is shared.
  bool nextWindowCollaborated = true;

  // Workbenches and workshops known to this frame.
  std::set<std::string, std::less<>> workshops;

  // Command headers and the availability modes in force.
  VELCommandHeader* FindHeader(std::string_view iName);
  // Every header the frame declares, by name.
  std::vector<std::string> HeaderNames() const;
  void AddHeader(std::string iName, std::function<void()> iCommand,
                 const std::map<unsigned int, int>& iRestrictions = {});
  std::set<unsigned int> modesInForce;

  // Co-review: the one this participant takes part in, or null.
  VELIICoReview* CoReview() const { return _coReview.Get(); }
  void SetCoReview(VELIICoReview* iCoReview) {
    _coReview = VELVar<VELIICoReview>::Shared(iCoReview);
  }

  void SetOutbox(Outbox iOutbox) { _outbox = std::move(iOutbox); }
  void Send(std::string_view iMessenger, std::string_view iBytes);

  // Notices: every one is recorded; the listener shows it to the person.
  void SetNoticeListener(std::function<void(const Notice&)> iListener);
  void ShowNotice(Notice iNotice);

  // Called at the end of every OpenWindow, once the frame has raised the
  // window's creation and activation: the collaboration service shares the
  // document then.
  void SetWindowOpenedListener(std::function<void(VELFrmWindow&)> iListener) {
    _windowOpened = std::move(iListener);
  }
  void WindowOpened(VELFrmWindow& iWindow) {
    if (_windowOpened) _windowOpened(iWindow);
  }

  // Objects handed to the frame for destruction once the current action ends
  // (the caller's reference goes with them).
  void DestroyLater(VELBaseUnknown* iObject);
  // The same when no participant is current: the next participant that
  // collects its garbage destroys them, or the end of the process.
  static void DestroyLaterWithoutFrame(VELBaseUnknown* iObject);
  // Inline: every action and delivery ends with one, which mostly finds
  // nothing to do.
  void CollectGarbage() {
    if (!_destroyLater.empty() || _framelessHandedOver) CollectAllGarbage();
  }

  FrameRecord& Record() { return _record; }
  // The cameras of its windows' 3D views.
  ViewFollow& View() { return _view; }

 private:
  friend class CurrentParticipantScope;

  void DefineDefaultHeaders();
  void CollectAllGarbage();

  static Participant* _current;
  // Whether anything was handed over for destruction while no frame was
  // there to take it.
  static bool _framelessHandedOver;

  std::string _name;
  const DocumentLibrary& _library;
  std::map<std::string, std::unique_ptr<Document>, std::less<>> _documents;
  VELVar<VELApplicationFrame> _frame;
  VELVar<VELFrmLayout> _layout;
  VELFrmContext _context;
  VELVar<VELAfrFrameLayoutServices> _layoutServices;
  VELVar<VELEventSubscriber> _bus;
  std::map<std::string, std::unique_ptr<VELCommandHeader>, std::less<>> _headers;
  VELVar<VELIICoReview> _coReview;
  Outbox _outbox;
  std::function<void(const Notice&)> _noticeListener;
  std::function<void(VELFrmWindow&)> _windowOpened;
  std::vector<VELVar<VELBaseUnknown>> _destroyLater;
  FrameRecord _record;
  ViewFollow _view;
};

// Makes a participant current for the scope's life, then restores the previous one.
class CurrentParticipantScope {
 public:
  explicit CurrentParticipantScope(Participant* iParticipant) : _previous(Participant::_current) {
    Participant::_current = iParticipant;
  }
  CurrentParticipantScope(const CurrentParticipantScope&) = delete;
  CurrentParticipantScope& operator=(const CurrentParticipantScope&) = delete;
  ~CurrentParticipantScope() { Participant::_current = _previous; }

 private:
  Participant* _previous;
};

}  // namespace vel
