#include "QuietMessages.h"

#include <Message.hxx>
#include <Message_Printer.hxx>
#include <TCollection_AsciiString.hxx>

#include <string_view>

namespace vel::step {

class FailureCollector : public Message_Printer {
 public:
  // The printer's interface is const; what it keeps is the collector's own state.
  mutable std::string first;

 protected:
  void send(const TCollection_AsciiString& iText, const Message_Gravity iGravity) const override {
    if (iGravity < Message_Fail || !first.empty()) return;
    first.assign(iText.ToCString(), static_cast<std::size_t>(iText.Length()));
  }
};

QuietMessages::QuietMessages()
    : _messenger(Message::DefaultMessenger()),
      _saved(_messenger->Printers()),
      _collector(new FailureCollector) {
  _messenger->ChangePrinters().Clear();
  _collector->SetTraceLevel(Message_Fail);
  _messenger->AddPrinter(_collector);
}

QuietMessages::~QuietMessages() {
  _messenger->ChangePrinters() = _saved;
}

std::string QuietMessages::FirstFailure() const {
  // "**** ERR StepFile : Undefined Parsing: Line 2: Incorrect syntax: ...  ****"
  std::string_view text = _collector->first;
  const auto strip = [&text](std::string_view iPrefix) {
    if (text.starts_with(iPrefix)) text.remove_prefix(iPrefix.size());
  };
  while (!text.empty() && (text.front() == '*' || text.front() == ' ')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '*' || text.back() == ' ' || text.back() == '\n'))
    text.remove_suffix(1);
  strip("ERR StepFile : ");
  strip("Undefined Parsing: ");
  return std::string(text);
}

}  // namespace vel::step
