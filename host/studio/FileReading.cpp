#include "FileReading.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <utility>

namespace studio {
namespace {

// A short read shows no dialog at all.
constexpr int kShownAfterMs = 400;
constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

FileReading::FileReading(QWidget& iWindow, std::string iFile, Done iDone)
    : QObject(&iWindow),
      _file(std::move(iFile)),
      _done(std::move(iDone)),
      _dialog(new QProgressDialog(&iWindow)),
      _ticks(new QTimer(this)) {
  const QString name = QFileInfo(QString::fromStdString(_file)).fileName();
  _dialog->setObjectName("reading");
  _dialog->setWindowTitle("Reading " + name);
  _dialog->setLabelText("Reading " + name + "...");
  _dialog->setRange(0, 1000);
  _dialog->setMinimumDuration(kShownAfterMs);
  _dialog->setWindowModality(Qt::WindowModal);
  _dialog->setAutoClose(false);
  _dialog->setAutoReset(false);
  connect(_dialog, &QProgressDialog::canceled, this, &FileReading::Cancel);
  connect(_ticks, &QTimer::timeout, this,
          [this] { _dialog->setValue(std::min(999, _permille.load())); });
  _ticks->start(kTick);
  _thread = std::thread([this] {
    coreview::ReadWatch watch;
    watch.progress = [this](double iFraction) { _permille = static_cast<int>(iFraction * 1000); };
    watch.cancelled = [this] { return _cancelled.load(); };
    _read.emplace(coreview::ReadDocumentFile(_file, "", watch));
    // Told on the window's thread; not at all once this has gone.
    QMetaObject::invokeMethod(this, &FileReading::Finished, Qt::QueuedConnection);
  });
}

FileReading::~FileReading() {
  _cancelled = true;
  if (_thread.joinable()) _thread.join();
  delete _dialog;
}

void FileReading::Cancel() {
  _cancelled = true;
  _dialog->setLabelText("Cancelling...");
}

void FileReading::Finished() {
  if (_thread.joinable()) _thread.join();
  _ticks->stop();
  // Closed, the dialog says it was cancelled: no more.
  disconnect(_dialog, nullptr, this, nullptr);
  _dialog->close();
  const Done done = std::exchange(_done, nullptr);
  if (done) done(std::move(*_read), _cancelled);
  deleteLater();
}

}  // namespace studio
