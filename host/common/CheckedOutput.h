// Output whose every write is checked: standard output and the files that a
// run writes (--json, --trace) go through a buffer that keeps the first
// failure and its cause, so that a full disk, a closed standard output or a
// device that refuses writes is told and ends the program with a non-zero
// status instead of losing what it wrote in silence.
#pragma once

#include <array>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "vel/frame/Status.h"

namespace coreview {

// Writes to a file descriptor that it does not own, through a buffer: at a
// terminal line by line. What cannot be written is dropped; the error number
// of the first failure stays.
class CheckedBuffer final : public std::streambuf {
 public:
  explicit CheckedBuffer(int iFd);
  CheckedBuffer(const CheckedBuffer&) = delete;
  CheckedBuffer& operator=(const CheckedBuffer&) = delete;
  ~CheckedBuffer() override;

  // The error number of the first write that failed, 0 while none has.
  int Failure() const { return _failure; }

 protected:
  int_type overflow(int_type iChar) override;
  std::streamsize xsputn(const char* iText, std::streamsize iCount) override;
  int sync() override;

 private:
  bool Drain();

  int _fd;
  bool _lineBuffered;
  int _failure = 0;
  std::array<char, 4096> _buffer{};
};

// A file that a run writes: made, or emptied, when it is opened. A failure
// that Close did not answer is told when the program finishes
// (StandardStreams::Finish).
class OutputFile {
 public:
  // Fails "FILE: cannot be written (cause)".
  static vel::Expected<std::unique_ptr<OutputFile>> Open(const std::string& iName);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  std::ostream& Stream() { return _stream; }
  // Writes what is left and closes the file; fails "FILE: cannot be written
  // (cause)" when any write failed.
  vel::Status Close();

 private:
  OutputFile(std::string iName, int iFd);

  std::string _name;
  int _fd;
  CheckedBuffer _buffer;
  std::ostream _stream;
};

// For the life of a program, std::cout writes through a checked buffer. A
// standard descriptor that the caller closed is held by /dev/null, opened so
// that writes to it fail as they would have: no file the program opens takes
// its number, which would send the program's output into that file.
class StandardStreams {
 public:
  StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;
  ~StandardStreams();

  // After the program's last output: iStatus when everything was written,
  // else "PROGRAM: standard output: cannot be written (cause)" (and the same
  // for each output file that failed without being told) on standard error,
  // and the status of bad input.
  int Finish(int iStatus, std::string_view iProgram);

 private:
  CheckedBuffer _out;
  std::streambuf* _previous;
};

// iText as the whole of the file, or on standard output for "-". Fails
// "FILE: cannot be written (cause)".
vel::Status WriteTextFile(const std::string& iFile, std::string_view iText);

}  // namespace coreview
