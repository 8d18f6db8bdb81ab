// The script language of coreview: one command per line, "#" starts a
// comment at the start of a word, blank lines are ignored. Parsing checks the
// form of every line; what a line names (participants, documents, windows,
// entities) is checked when it runs.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vel/frame/Document.h"

namespace coreview {

// Bad input of a script: reported as "FILE:LINE: reason" ("FILE: reason" for
// the file as a whole, "reason" for what the command line gave), exit status 2.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(const std::string& iFile, int iLine, const std::string& iReason)
      : std::runtime_error(Message(iFile, iLine, iReason)),
        file(iFile),
        line(iLine),
        reason(iReason) {}
  std::string file;
  int line;
  std::string reason;

  // As a program tells it: a line's error as it is, one of a whole file or
  // of the command line after the program's name ("coreview: FILE: reason").
  std::string Told(std::string_view iProgram) const {
    return line > 0 ? what() : std::string(iProgram) + ": " + what();
  }

 private:
  static std::string Message(const std::string& iFile, int iLine, const std::string& iReason);
};

// Bad input of one line, before the file and line are known.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Token {
  std::string text;   // quotes removed, escapes applied
  std::size_t begin;  // byte offsets of the word in the line
  std::size_t end;
};

// Splits a line into words. White space separates words; a word beginning
// with "#" starts a comment (so "Bracket#2" is a word); double quotes keep
// white space and "#" in a word, with \" and \\ inside them. Throws LineError
// for an unterminated quote, a control character or bytes that are not UTF-8.
std::vector<Token> Tokenize(std::string_view iLine);

// The value of an expect: a text, or a list "[a,b]" ("[]" is empty, items may
// be quoted). "" is the empty text.
struct Value {
  bool isList = false;
  std::string text;
  std::vector<std::string> items;
  friend bool operator==(const Value&, const Value&) = default;
};
Value ParseValue(std::string_view iText);  // throws LineError
// The same form back: words as they are, others quoted.
std::string FormatValue(const Value& iValue);
std::string FormatText(const std::string& iText);

enum class Verb {
  Heading,  // a "##" comment, shown in the timeline
  Document,
  Load,
  Set,
  Unset,
  ProjectLevel,
  Start,
  Sync,
  Join,
  End,
  Open,
  Activate,
  Close,
  Select,
  SelectAdd,
  SelectRemove,
  SelectClear,
  Edit,
  ActivateCommand,
  Workbench,
  Workshop,
  View,
  Follow,
  Expect,
  Print,
  List,
  Who,
};

const char* VerbName(Verb iVerb);
// The verbs' names: a participant's ("open"...) or the others ("start"...).
std::vector<std::string> VerbNames(bool iByParticipant);
// Verbs that a participant performs ("leader open ...").
bool IsParticipantVerb(Verb iVerb);

struct Command {
  int line = 0;
  std::string text;  // the line without its comment
  Verb verb = Verb::Print;
  std::string participant;  // participant verbs and expect; "" for "expect inStep"
  // document: NAME KIND ENTITY...; load: FILE [NAME]; set: VAR VALUE; unset: VAR; open: DOC;
  // activate, close: NAME; select*: PATH...; edit, activate-command: PATH;
  // workbench, workshop: NAME; heading: its text; list: "documents", or
  // "entities" DOC.
  std::vector<std::string> args;
  int number = 0;          // project-level
  bool isPrivate = false;  // open ... private
  std::string windowName;  // open ... as NAME
  std::string field;       // expect
  Value expected;          // expect
};

// The participant names of a review: "leader", "observer1", "observer2"...
bool IsParticipantName(std::string_view iName);

// One line; answers false for a blank or comment line. Throws LineError.
bool ParseLine(std::string_view iLine, Command& oCommand);

struct Script {
  std::string file;
  std::vector<Command> commands;
};

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The name that messages give a script read from standard input.
inline constexpr const char* kStandardInput = "stdin";

// The document that a document command defines.
vel::DocumentDefinition DefinitionOf(const Command& iCommand);
// Those that the script's document commands define, in its order.
std::vector<vel::DocumentDefinition> DefinedDocuments(const Script& iScript);

// Every line of the text, a leading byte order mark ignored; throws
// ScriptError at the first bad one.
Script ParseScript(const std::string& iFile, std::string_view iText);
// Reads and parses a file, standard input for "-"; throws ScriptError (line
// 0 when unreadable).
Script LoadScript(const std::string& iFile);

}  // namespace coreview
