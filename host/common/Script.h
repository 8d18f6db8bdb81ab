// The script language of coreview: one command per line, "#" starts a
// comment at the start of a word, blank lines are ignored. Parsing checks the
// form of every line; what a line names (participants, documents, windows,
// entities) is checked when it runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/frame/Document.h"
#include "vel/frame/Status.h"

namespace coreview {

// Bad input of a script, as a status: "FILE:LINE: reason", told as it is.
// Of the file as a whole ("FILE: reason") or of what the command line gave
// ("reason") it is a failure, told after the program's name. Exit status 2.
vel::Status ScriptFailure(const std::string& iFile, int iLine, const std::string& iReason);

struct Token {
  std::string text;   // quotes removed, escapes applied
  std::size_t begin;  // byte offsets of the word in the line
  std::size_t end;
};

// Splits a line into words. White space separates words; a word beginning
// with "#" starts a comment (so "Bracket#2" is a word); double quotes keep
// white space and "#" in a word, with \" and \\ inside them. Bad input for an
// unterminated quote, a control character or bytes that are not UTF-8.
vel::Expected<std::vector<Token>> Tokenize(std::string_view iLine);

// The value of an expect: a text, or a list "[a,b]" ("[]" is empty, items may
// be quoted). "" is the empty text.
struct Value {
  bool isList = false;
  std::string text;
  std::vector<std::string> items;
  friend bool operator==(const Value&, const Value&) = default;
};
vel::Expected<Value> ParseValue(std::string_view iText);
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

// One line: its command (line 0), nothing for a blank or comment line, or
// bad input saying why.
vel::Expected<std::optional<Command>> ParseLine(std::string_view iLine);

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

// Every line of the text, a leading byte order mark ignored; fails at the
// first bad one (ScriptFailure).
vel::Expected<Script> ParseScript(const std::string& iFile, std::string_view iText);
// Reads and parses a file, standard input for "-"; fails as ParseScript does,
// or naming the file without a line when it cannot be read.
vel::Expected<Script> LoadScript(const std::string& iFile);

}  // namespace coreview
