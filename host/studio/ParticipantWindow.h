// One participant's frame: its windows in a multi-document area, its
// menus and toolbar of command headers, its workbench, the notices it was
// given and the co-review's presence. Every gesture is said as a command of
// the script language and carried out by the frame; the window then shows
// what the frame holds.
#pragma once

#include <QMainWindow>
#include <QMdiArea>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Script.h"
#include "ShownReview.h"

class QAction;
class QMdiSubWindow;
class QMenu;
class QStyle;

namespace vel {
class Participant;
}

namespace studio {

class DocumentWindow;
class EventWatcher;
class FollowFrame;
class HeaderActions;
class NoticeBanner;
class PresencePanel;
class TiledArea;
class WorkbenchSelector;

class ParticipantWindow final : public QMainWindow {
  Q_OBJECT

 public:
  ParticipantWindow(ShownReview& iReview, vel::Participant& iParticipant);
  ~ParticipantWindow() override;

  vel::Participant& Participant() const { return _participant; }

  // Shows what the frame holds now.
  void Refresh();
  void setVisible(bool iVisible) override;
  void Tell(const QString& iText);
  void ShowError(const QString& iText, const QString& iTitle = "Script error");

  QMdiArea& Area() const;
  std::vector<DocumentWindow*> Windows() const;
  DocumentWindow* FindWindow(std::string_view iName) const;
  DocumentWindow* CurrentWindow() const;
  HeaderActions& Headers() const { return *_headers; }
  WorkbenchSelector& Workbench() const { return *_workbench; }
  NoticeBanner& Notice() const { return *_notice; }
  NoticeBanner& Error() const { return *_error; }
  PresencePanel& Presence() const { return *_presence; }
  FollowFrame& Follow() const { return *_followFrame; }
  // Follows the leader again in everything (an observer that looks on its own).
  QAction& FollowAgain() const { return *_followAgain; }
  // Opens a copy of a document the leader shows that this participant lacks.
  QAction& OpenCopy() const { return *_openCopy; }
  QMenu& ReviewMenu() const { return *_reviewMenu; }

 protected:
  void closeEvent(QCloseEvent* ioEvent) override;

 private:
  void BuildMenus();
  void ShowName();
  void Submit(coreview::Command iCommand);
  void OnWindow(DocumentWindow& iWindow, const coreview::Command& iCommand);
  void HeaderTriggered(const std::string& iHeader);
  void OnCurrentEntity(coreview::Verb iVerb);
  void SubWindowActivated(QMdiSubWindow* iWindow);
  void AskCurrent(DocumentWindow& iWindow);
  void FrameWindowDeleted(void* iWindow);
  void ShowWindows();
  void ViewMoved(DocumentWindow& iWindow);
  void ShowDocuments();
  // How the document is named in menus and titles.
  std::string ShownName(const std::string& iDocument) const;
  void ShowNotices();
  void ShowReviewMenu();
  void ShowFollowing(const studio::Presence& iPresence);
  // The co-review's end, and the connection lost and back.
  void ShowStanding(const studio::Presence& iPresence);
  void ChooseCopy();
  // A STEP file the person chose: read with its progress shown, loaded,
  // and opened by this participant.
  void OpenFile(const std::string& iFile);

  ShownReview& _review;
  vel::Participant& _participant;
  TiledArea* _area;
  NoticeBanner* _notice;
  NoticeBanner* _error;
  PresencePanel* _presence;
  HeaderActions* _headers;
  WorkbenchSelector* _workbench;
  QMenu* _openMenu = nullptr;
  QMenu* _openPrivateMenu = nullptr;
  QMenu* _reviewMenu = nullptr;
  QMenu* _viewMenu = nullptr;
  QAction* _follow = nullptr;
  QAction* _followAgain;
  QAction* _openCopy;
  QAction* _openFile;
  FollowFrame* _followFrame;
  // How the document windows' title bars are drawn: a refused close greyed.
  QStyle* _titleBars;
  std::unique_ptr<EventWatcher> _deletions;
  std::size_t _noticesShown = 0;
  std::string _endedShown;
  std::string _lostShown;
  std::vector<std::string> _documentsShown;
  // Why documents read from files show no 3D view is told once.
  bool _toldNoView = false;
  // The window asked to become current, until the frame has answered.
  const DocumentWindow* _askedCurrent = nullptr;
  int _gestures = 0;
  // While the window shows the frame, what Qt signals is no gesture.
  bool _following = false;
};

}  // namespace studio
