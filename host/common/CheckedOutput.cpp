#include "CheckedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include "FileMessages.h"
#include "Options.h"

namespace coreview {

CheckedBuffer::CheckedBuffer(int iFd) : _fd(iFd), _lineBuffered(isatty(iFd) != 0) {
  setp(_buffer.data(), _buffer.data() + _buffer.size());
}

CheckedBuffer::~CheckedBuffer() {
  Drain();
}

bool CheckedBuffer::Drain() {
  for (const char* at = pbase(); at < pptr() && _failure == 0;) {
    const ssize_t written = write(_fd, at, static_cast<std::size_t>(pptr() - at));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) _failure = errno;
    if (written > 0) at += written;
  }
  setp(_buffer.data(), _buffer.data() + _buffer.size());
  return _failure == 0;
}

CheckedBuffer::int_type CheckedBuffer::overflow(int_type iChar) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(iChar, traits_type::eof())) return traits_type::not_eof(iChar);
  *pptr() = traits_type::to_char_type(iChar);
  pbump(1);
  return iChar;
}

std::streamsize CheckedBuffer::xsputn(const char* iText, std::streamsize iCount) {
  std::streamsize done = 0;
  while (done < iCount) {
    if (pptr() == epptr() && !Drain()) return done;
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), iCount - done);
    std::copy_n(iText + done, room, pptr());
    pbump(static_cast<int>(room));
    done += room;
  }
  if (_lineBuffered && std::find(iText, iText + iCount, '\n') != iText + iCount) Drain();
  return done;
}

int CheckedBuffer::sync() {
  return Drain() ? 0 : -1;
}

namespace {

// The failures of output files that went without being told.
struct Untold {
  std::mutex mutex;
  std::vector<std::string> messages;
};
Untold& UntoldFailures() {
  static Untold untold;
  return untold;
}

}  // namespace

vel::Expected<std::unique_ptr<OutputFile>> OutputFile::Open(const std::string& iName) {
  const int fd = open(iName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return vel::Status::Failed(CannotWrite(iName, errno));
  return std::unique_ptr<OutputFile>(new OutputFile(iName, fd));
}

OutputFile::OutputFile(std::string iName, int iFd)
    : _name(std::move(iName)), _fd(iFd), _buffer(_fd), _stream(&_buffer) {}

OutputFile::~OutputFile() {
  if (_fd < 0) return;
  if (const vel::Status closed = Close(); !closed) {
    Untold& untold = UntoldFailures();
    const std::lock_guard<std::mutex> lock(untold.mutex);
    untold.messages.push_back(closed.Why());
  }
}

vel::Status OutputFile::Close() {
  _buffer.pubsync();
  int failure = _buffer.Failure();
  if (close(_fd) != 0 && failure == 0) failure = errno;
  _fd = -1;
  if (failure != 0) return vel::Status::Failed(CannotWrite(_name, failure));
  return vel::Status();
}

namespace {

// Standard input is held readable, the outputs writable: the other way
// round, every use fails.
void HoldIfClosed(int iFd) {
  if (fcntl(iFd, F_GETFD) != -1 || errno != EBADF) return;
  const int held = open("/dev/null", iFd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  if (held >= 0 && held != iFd) {
    dup2(held, iFd);
    close(held);
  }
}

}  // namespace

StandardStreams::StandardStreams()
    : _out((HoldIfClosed(STDIN_FILENO), HoldIfClosed(STDOUT_FILENO), HoldIfClosed(STDERR_FILENO),
            STDOUT_FILENO)),
      _previous(std::cout.rdbuf(&_out)) {}

StandardStreams::~StandardStreams() {
  std::cout.rdbuf(_previous);
}

int StandardStreams::Finish(int iStatus, std::string_view iProgram) {
  std::cout.flush();
  std::vector<std::string> failures;
  if (_out.Failure() != 0) failures.push_back(CannotWrite(kStandardOutputName, _out.Failure()));
  {
    Untold& untold = UntoldFailures();
    const std::lock_guard<std::mutex> lock(untold.mutex);
    failures.insert(failures.end(), untold.messages.begin(), untold.messages.end());
    untold.messages.clear();
  }
  for (const std::string& failure : failures) std::cerr << iProgram << ": " << failure << "\n";
  std::cerr.flush();
  return failures.empty() ? iStatus : kBadInput;
}

vel::Status WriteTextFile(const std::string& iFile, std::string_view iText) {
  if (iFile == "-") {
    std::cout << iText << std::flush;
    return vel::Status();
  }
  vel::Expected<std::unique_ptr<OutputFile>> file = OutputFile::Open(iFile);
  if (!file) return file.GetStatus();
  (*file)->Stream() << iText;
  return (*file)->Close();
}

}  // namespace coreview
