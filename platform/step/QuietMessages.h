// OpenCASCADE reports through one process-wide messenger whose printers write
// to standard output: while a QuietMessages lives they are set aside, and the
// failures reported are kept for the error that names the file.
#pragma once

#include <Message_Messenger.hxx>
#include <Message_SequenceOfPrinters.hxx>

#include <string>

namespace vel::step {

class FailureCollector;

class QuietMessages {
 public:
  QuietMessages();
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;
  ~QuietMessages();

  // The first failure reported since construction, without its decoration; "" if none.
  std::string FirstFailure() const;

 private:
  Handle(Message_Messenger) _messenger;
  Message_SequenceOfPrinters _saved;
  Handle(FailureCollector) _collector;
};

}  // namespace vel::step
