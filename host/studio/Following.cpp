#include "Following.h"

#include <algorithm>

namespace studio {
namespace {

constexpr const char* kWords[] = {"window", "selection", "UI-active object", "workbench", "camera"};

OwnLook LookOf(coreview::Apart iApart) {
  switch (iApart) {
    case coreview::Apart::Document:
      return OwnLook::Window;
    case coreview::Apart::Selection:
      return OwnLook::Selection;
    case coreview::Apart::UIActive:
      return OwnLook::UIActive;
    case coreview::Apart::Workbench:
      break;
  }
  return OwnLook::Workbench;
}

// Whether the observer's frame told it that it has no copy of the document:
// the notice of a document the session did not open ("document 'NAME' is
// missing here ...").
bool Lacks(const coreview::ParticipantState& iObserver, const std::string& iDocument) {
  const std::string missing = "document '" + iDocument + "' is missing here";
  return std::any_of(
      iObserver.notices.begin(), iObserver.notices.end(), [&](const vel::Notice& iNotice) {
        return iNotice.title == "Document not opened" && iNotice.message.starts_with(missing);
      });
}

std::vector<OwnLook> Ordered(const std::set<OwnLook>& iOwn) {
  return {iOwn.begin(), iOwn.end()};
}

}  // namespace

Following FollowingIn(const coreview::ReviewState& iState, std::string_view iObserver,
                      bool iActive) {
  Following following;
  const coreview::ParticipantState* state = iState.Find(iObserver);
  following.applies = iActive && state && state->role == "observer";
  if (!following.applies) return following;
  std::set<OwnLook> own;
  for (const coreview::ObserverApart& apart : iState.apart) {
    if (apart.observer != iObserver) continue;
    if (apart.what == coreview::Apart::Document && Lacks(*state, apart.leaders))
      following.lacking.push_back({apart.leaders, ""});
    else
      own.insert(LookOf(apart.what));
  }
  if (!state->following) own.insert(OwnLook::Camera);
  following.own = Ordered(own);
  return following;
}

void OwnLooks::Acted(coreview::Verb iVerb) {
  using coreview::Verb;
  switch (iVerb) {
    case Verb::Open:
    case Verb::Activate:
      _own.insert(OwnLook::Window);
      break;
    case Verb::Select:
    case Verb::SelectAdd:
    case Verb::SelectRemove:
    case Verb::SelectClear:
      _own.insert(OwnLook::Selection);
      break;
    case Verb::ActivateCommand:
      _own.insert(OwnLook::Selection);
      [[fallthrough]];
    case Verb::Edit:
      _own.insert(OwnLook::UIActive);
      break;
    case Verb::Workbench:
    case Verb::Workshop:
      _own.insert(OwnLook::Workbench);
      break;
    default:
      // Its camera is told by whether it follows the leader's.
      break;
  }
}

Following OwnLooks::Judge(bool iActive, bool iCameraFollows, std::vector<Lacked> iLacking) const {
  Following following;
  following.applies = iActive;
  if (!iActive) return following;
  following.lacking = std::move(iLacking);
  std::set<OwnLook> own = _own;
  if (!iCameraFollows) own.insert(OwnLook::Camera);
  following.own = Ordered(own);
  return following;
}

std::string OwnWords(const std::vector<OwnLook>& iOwn) {
  std::string words;
  for (std::size_t i = 0; i < iOwn.size(); ++i) {
    if (i > 0) words += i + 1 == iOwn.size() ? " and " : ", ";
    words += kWords[static_cast<std::size_t>(iOwn[i])];
  }
  return words;
}

}  // namespace studio
