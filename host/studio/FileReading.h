// A STEP file read on a thread of its own while the windows go on: a
// progress dialog over the window says how far it is and can cancel it. The
// document read is handed over on the window's thread, to be loaded as the
// verb load loads it (the review takes it as read).
#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "DocumentFiles.h"
#include "vel/frame/Status.h"

class QTimer;
class QWidget;

namespace studio {

class FileReading final : public QObject {
  Q_OBJECT

 public:
  // The read's end: the document, or why not, and whether the person
  // cancelled it.
  using Done = std::function<void(vel::Expected<coreview::DocumentFile> iRead, bool iCancelled)>;

  // Starts reading iFile; iDone runs once, on this thread, and this goes
  // right after, unless it is destroyed first. The dialog shows over iWindow.
  FileReading(QWidget& iWindow, std::string iFile, Done iDone);
  // Stops the read and waits for its thread.
  ~FileReading() override;
  FileReading(const FileReading&) = delete;
  FileReading& operator=(const FileReading&) = delete;

  void Cancel();
  QProgressDialog& Dialog() const { return *_dialog; }
  const std::string& File() const { return _file; }

 private:
  void Finished();

  std::string _file;
  Done _done;
  // Over the window, gone with this.
  QPointer<QProgressDialog> _dialog;
  QTimer* _ticks;
  // Shared with the reading thread.
  std::atomic<int> _permille{0};
  std::atomic<bool> _cancelled{false};
  std::optional<vel::Expected<coreview::DocumentFile>> _read;
  std::thread _thread;
};

}  // namespace studio
