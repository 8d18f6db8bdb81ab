#include "Script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "FileMessages.h"
#include "Limits.h"
#include "State.h"
#include "Suggest.h"
#include "vel/frame/Camera.h"
#include "vel/frame/Document.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Length of the UTF-8 sequence starting at iText[iAt], or 0 if it is not one.
std::size_t Utf8Length(std::string_view iText, std::size_t iAt) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(iText[i]); };
  const unsigned char lead = byte(iAt);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned int low = 0x80;
  unsigned int high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (iAt + length > iText.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(iAt + i);
    const unsigned int min = i == 1 ? low : 0x80;
    const unsigned int max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
  }
  return length;
}

vel::Status CheckCharacters(std::string_view iLine) {
  for (std::size_t at = 0; at < iLine.size();) {
    const auto c = static_cast<unsigned char>(iLine[at]);
    if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
      return vel::Status::BadInput("control character in the line");
    const std::size_t length = Utf8Length(iLine, at);
    if (length == 0) return vel::Status::BadInput("the line is not UTF-8 text");
    at += length;
  }
  return vel::Status();
}

// A quoted part from iAt (the opening quote), added to ioText; answers the
// offset past the closing one.
vel::Expected<std::size_t> ReadQuoted(std::string_view iText, std::size_t iAt,
                                      std::string& ioText) {
  for (std::size_t at = iAt + 1; at < iText.size(); ++at) {
    const char c = iText[at];
    if (c == '"') return at + 1;
    if (c == '\\' && at + 1 < iText.size() && (iText[at + 1] == '"' || iText[at + 1] == '\\')) {
      ioText += iText[++at];
      continue;
    }
    ioText += c;
  }
  return vel::Status::BadInput("unterminated quote");
}

struct VerbEntry {
  const char* name;
  Verb verb;
  bool byParticipant;
  const char* usage;
};

constexpr VerbEntry kVerbs[] = {
    {"document", Verb::Document, false, "document NAME KIND ENTITY..."},
    {"load", Verb::Load, false, "load FILE [as NAME]"},
    {"set", Verb::Set, false, "set VAR=VALUE"},
    {"unset", Verb::Unset, false, "unset VAR"},
    {"project-level", Verb::ProjectLevel, false, "project-level N"},
    {"start", Verb::Start, false, "start"},
    {"sync", Verb::Sync, false, "sync"},
    {"join", Verb::Join, false, "join"},
    {"end", Verb::End, false, "end"},
    {"expect", Verb::Expect, false, "expect P FIELD VALUE | expect inStep VALUE"},
    {"print", Verb::Print, false, "print"},
    {"list", Verb::List, false, "list documents | list entities DOC"},
    {"who", Verb::Who, false, "who"},
    {"open", Verb::Open, true, "P open DOC [private] [as NAME]"},
    {"activate", Verb::Activate, true, "P activate NAME"},
    {"close", Verb::Close, true, "P close NAME"},
    {"select", Verb::Select, true, "P select PATH..."},
    {"select-add", Verb::SelectAdd, true, "P select-add PATH..."},
    {"select-remove", Verb::SelectRemove, true, "P select-remove PATH..."},
    {"select-clear", Verb::SelectClear, true, "P select-clear"},
    {"edit", Verb::Edit, true, "P edit PATH"},
    {"activate-command", Verb::ActivateCommand, true, "P activate-command PATH"},
    {"workbench", Verb::Workbench, true, "P workbench NAME"},
    {"workshop", Verb::Workshop, true, "P workshop NAME"},
    {"view", Verb::View, true,
     "P view WINDOW EX EY EZ TX TY TZ UX UY UZ orthographic|perspective SCALE"},
    {"follow", Verb::Follow, true, "P follow on|off|again"},
};

const VerbEntry* FindVerb(std::string_view iName, bool iByParticipant) {
  for (const VerbEntry& entry : kVerbs)
    if (entry.byParticipant == iByParticipant && iName == entry.name) return &entry;
  return nullptr;
}

std::string UnknownVerb(std::string_view iName, bool iByParticipant) {
  std::vector<std::string> verbs = VerbNames(iByParticipant);
  if (!iByParticipant) verbs.emplace_back("leader");
  return "unknown verb " + vel::Quoted(iName) + DidYouMean(iName, verbs);
}

std::string UnknownParticipant(std::string_view iName) {
  // The number of observers is not known yet: observer1, or the observer of
  // the number the name ends with.
  std::vector<std::string> names = {"leader", "observer1"};
  const std::size_t digits = iName.find_last_not_of("0123456789") + 1;
  if (digits < iName.size()) names.push_back("observer" + std::string(iName.substr(digits)));
  return "unknown participant " + vel::Quoted(iName) + DidYouMean(iName, names);
}

bool IsVariableName(std::string_view iName) {
  if (iName.empty() || (iName[0] >= '0' && iName[0] <= '9')) return false;
  for (char c : iName)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

// Reads the arguments of one verb, with its usage in every message.
class Arguments {
 public:
  Arguments(const std::vector<Token>& iTokens, std::size_t iFirst, const VerbEntry& iVerb)
      : _tokens(iTokens), _next(iFirst), _verb(iVerb) {}

  bool More() const { return _next < _tokens.size(); }
  vel::Expected<std::string> Take(const char* iWhat) {
    if (!More()) return Fail(std::string("missing argument ") + iWhat);
    return _tokens[_next++].text;
  }
  std::vector<std::string> Rest() {
    std::vector<std::string> rest;
    while (More()) rest.push_back(_tokens[_next++].text);
    return rest;
  }
  vel::Status End() const {
    if (More()) return Fail("unexpected argument " + vel::Quoted(_tokens[_next].text));
    return vel::Status();
  }
  vel::Status Fail(const std::string& iReason) const {
    return vel::Status::BadInput(iReason + " (usage: " + _verb.usage + ")");
  }

 private:
  const std::vector<Token>& _tokens;
  std::size_t _next;
  const VerbEntry& _verb;
};

vel::Status ParseParticipantVerb(Arguments& iArgs, Command& ioCommand) {
  switch (ioCommand.verb) {
    case Verb::Open: {
      vel::Expected<std::string> document = iArgs.Take("DOC");
      if (!document) return document.GetStatus();
      ioCommand.args.push_back(std::move(*document));
      while (iArgs.More()) {
        const std::string word = *iArgs.Take("");
        if (word == "private" && !ioCommand.isPrivate && ioCommand.windowName.empty()) {
          ioCommand.isPrivate = true;
        } else if (word == "as" && ioCommand.windowName.empty()) {
          vel::Expected<std::string> name = iArgs.Take("NAME after 'as'");
          if (!name) return name.GetStatus();
          if (name->empty()) return iArgs.Fail("empty window name");
          ioCommand.windowName = std::move(*name);
        } else {
          return iArgs.Fail("unexpected argument " + vel::Quoted(word));
        }
      }
      return vel::Status();
    }
    case Verb::Activate:
    case Verb::Close:
    case Verb::Workbench:
    case Verb::Workshop:
    case Verb::Edit:
    case Verb::ActivateCommand: {
      const bool named = ioCommand.verb != Verb::Edit && ioCommand.verb != Verb::ActivateCommand;
      vel::Expected<std::string> argument = iArgs.Take(named ? "NAME" : "PATH");
      if (!argument) return argument.GetStatus();
      ioCommand.args.push_back(std::move(*argument));
      return iArgs.End();
    }
    case Verb::Select:
    case Verb::SelectAdd:
    case Verb::SelectRemove: {
      vel::Expected<std::string> path = iArgs.Take("PATH");
      if (!path) return path.GetStatus();
      ioCommand.args.push_back(std::move(*path));
      for (std::string& more : iArgs.Rest()) ioCommand.args.push_back(std::move(more));
      return vel::Status();
    }
    case Verb::View: {
      vel::Expected<std::string> window = iArgs.Take("WINDOW");
      if (!window) return window.GetStatus();
      ioCommand.args.push_back(std::move(*window));
      // The camera in its own text form, checked here so that the line is named.
      std::string camera;
      for (const std::string& word : iArgs.Rest()) camera += (camera.empty() ? "" : " ") + word;
      const vel::Expected<vel::Camera> decoded = vel::DecodeCamera(camera);
      if (!decoded) return iArgs.Fail(decoded.GetStatus().Why());
      ioCommand.args.push_back(vel::EncodeCamera(*decoded));
      return vel::Status();
    }
    case Verb::Follow: {
      vel::Expected<std::string> choice = iArgs.Take("on|off|again");
      if (!choice) return choice.GetStatus();
      if (*choice != "on" && *choice != "off" && *choice != "again")
        return iArgs.Fail("follow takes on, off or again");
      ioCommand.args.push_back(std::move(*choice));
      return iArgs.End();
    }
    default:  // select-clear
      return iArgs.End();
  }
}

vel::Status ParseExpect(std::string_view iLine, const std::vector<Token>& iTokens, Arguments& iArgs,
                        Command& ioCommand) {
  std::size_t valueToken = 0;
  vel::Expected<std::string> who = iArgs.Take("P");
  if (!who) return who.GetStatus();
  if (*who == "inStep") {
    ioCommand.field = "inStep";
    valueToken = 2;
  } else {
    if (!IsParticipantName(*who)) return iArgs.Fail(UnknownParticipant(*who));
    ioCommand.participant = std::move(*who);
    vel::Expected<std::string> field = iArgs.Take("FIELD");
    if (!field) return field.GetStatus();
    ioCommand.field = std::move(*field);
    if (vel::Status checked = CheckField(ioCommand.field); !checked)
      return iArgs.Fail(checked.Why());
    valueToken = 3;
  }
  if (iTokens.size() <= valueToken) return iArgs.Fail("missing argument VALUE");
  // The value is the rest of the line as written: a list may hold blanks.
  const std::size_t begin = iTokens[valueToken].begin;
  vel::Expected<Value> value = ParseValue(iLine.substr(begin, iTokens.back().end - begin));
  if (!value) return iArgs.Fail(value.GetStatus().Why());
  ioCommand.expected = std::move(*value);
  // A field of true or false takes nothing else: any other word could never hold.
  if (ioCommand.participant.empty() || IsBooleanField(ioCommand.field)) {
    const Value& expected = ioCommand.expected;
    const std::vector<std::string> words =
        expected.isList ? expected.items : std::vector{expected.text};
    for (const std::string& word : words)
      if (word != "true" && word != "false")
        return iArgs.Fail(ioCommand.field + " is true or false, not " + vel::Quoted(word));
  }
  return vel::Status();
}

vel::Status ParseDocument(Arguments& iArgs, Command& ioCommand) {
  vel::DocumentDefinition definition;
  vel::Expected<std::string> name = iArgs.Take("NAME");
  if (!name) return name.GetStatus();
  definition.name = std::move(*name);
  vel::Expected<std::string> kind = iArgs.Take("KIND");
  if (!kind) return kind.GetStatus();
  definition.kind = std::move(*kind);
  definition.entities = iArgs.Rest();
  if (vel::Status checked = vel::CheckDefinition(definition); !checked)
    return iArgs.Fail(checked.Why());
  ioCommand.args = {definition.name, definition.kind};
  for (std::string& entity : definition.entities) ioCommand.args.push_back(std::move(entity));
  return vel::Status();
}

vel::Status ParseLoad(Arguments& iArgs, Command& ioCommand) {
  vel::Expected<std::string> file = iArgs.Take("FILE");
  if (!file) return file.GetStatus();
  if (file->empty()) return iArgs.Fail("empty file name");
  ioCommand.args = {std::move(*file)};
  if (iArgs.More()) {
    if (const std::string word = *iArgs.Take(""); word != "as")
      return iArgs.Fail("unexpected argument '" + word + "'");
    vel::Expected<std::string> name = iArgs.Take("NAME after 'as'");
    if (!name) return name.GetStatus();
    if (vel::Status checked = vel::CheckEntityName(*name); !checked)
      return iArgs.Fail("document " + checked.Why());
    ioCommand.args.push_back(std::move(*name));
  }
  return iArgs.End();
}

// set VAR=VALUE, unset VAR.
vel::Status ParseVariable(Arguments& iArgs, Command& ioCommand) {
  const bool set = ioCommand.verb == Verb::Set;
  vel::Expected<std::string> word = iArgs.Take(set ? "VAR=VALUE" : "VAR");
  if (!word) return word.GetStatus();
  const auto equals = word->find('=');
  if (set && equals == std::string::npos)
    return iArgs.Fail("expected VAR=VALUE, not " + vel::Quoted(*word));
  const std::string name = set ? word->substr(0, equals) : *word;
  if (!IsVariableName(name)) return iArgs.Fail("bad variable name " + vel::Quoted(name));
  ioCommand.args = {name};
  if (set) ioCommand.args.push_back(word->substr(equals + 1));
  return iArgs.End();
}

vel::Status ParseProjectLevel(Arguments& iArgs, Command& ioCommand) {
  vel::Expected<std::string> text = iArgs.Take("N");
  if (!text) return text.GetStatus();
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, ioCommand.number);
  if (error != std::errc() || stop != end || text->empty())
    return iArgs.Fail("the level is a whole number, not " + vel::Quoted(*text));
  return iArgs.End();
}

vel::Status ParseList(Arguments& iArgs, Command& ioCommand) {
  vel::Expected<std::string> what = iArgs.Take("WHAT");
  if (!what) return what.GetStatus();
  if (*what == "entities") {
    vel::Expected<std::string> document = iArgs.Take("DOC");
    if (!document) return document.GetStatus();
    ioCommand.args = {std::move(*what), std::move(*document)};
  } else if (*what == "documents") {
    ioCommand.args = {std::move(*what)};
  } else {
    return iArgs.Fail("lists documents or entities, not " + vel::Quoted(*what) +
                      DidYouMean(*what, {"documents", "entities"}));
  }
  return iArgs.End();
}

// "cannot be read (cause)".
std::string CannotBeRead(int iError) {
  return std::string("cannot be read (") + std::strerror(iError) + ")";
}

// Reads the rest of iFd into oText, up to one byte past the bound of a
// script; answers the error number of a read that failed, else 0.
int ReadAll(int iFd, std::string& oText) {
  char buffer[65536];
  while (oText.size() <= kMaxScriptBytes) {
    const ssize_t count = read(iFd, buffer, sizeof buffer);
    if (count == 0) return 0;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    oText.append(buffer, static_cast<std::size_t>(count));
  }
  return 0;
}

}  // namespace

vel::Status ScriptFailure(const std::string& iFile, int iLine, const std::string& iReason) {
  std::string message = iFile.empty() ? std::string() : ShownFileName(iFile);
  if (!iFile.empty() && iLine > 0) message.append(":").append(std::to_string(iLine));
  if (!iFile.empty()) message.append(": ");
  message.append(iReason);
  return iLine > 0 ? vel::Status::BadInput(std::move(message))
                   : vel::Status::Failed(std::move(message));
}

vel::Expected<std::vector<Token>> Tokenize(std::string_view iLine) {
  if (vel::Status checked = CheckCharacters(iLine); !checked) return checked;
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (true) {
    while (at < iLine.size() && IsSpace(iLine[at])) ++at;
    if (at >= iLine.size() || iLine[at] == '#') break;
    Token token{"", at, at};
    while (at < iLine.size() && !IsSpace(iLine[at])) {
      if (iLine[at] != '"') {
        token.text += iLine[at++];
        continue;
      }
      vel::Expected<std::size_t> past = ReadQuoted(iLine, at, token.text);
      if (!past) return past.GetStatus();
      at = *past;
    }
    token.end = at;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

vel::Expected<Value> ParseValue(std::string_view iText) {
  while (!iText.empty() && IsSpace(iText.front())) iText.remove_prefix(1);
  while (!iText.empty() && IsSpace(iText.back())) iText.remove_suffix(1);
  if (iText.empty()) return vel::Status::BadInput("missing value");
  Value value;
  const auto readWord = [](std::string_view iFrom, std::size_t& ioAt,
                           std::string_view iStops) -> vel::Expected<std::string> {
    std::string word;
    if (ioAt < iFrom.size() && iFrom[ioAt] == '"') {
      vel::Expected<std::size_t> past = ReadQuoted(iFrom, ioAt, word);
      if (!past) return past.GetStatus();
      ioAt = *past;
      return word;
    }
    while (ioAt < iFrom.size() && iStops.find(iFrom[ioAt]) == std::string_view::npos) {
      if (iFrom[ioAt] == '"' || iFrom[ioAt] == '[' || iFrom[ioAt] == ']')
        return vel::Status::BadInput(std::string("unexpected '") + iFrom[ioAt] + "' in the value");
      word += iFrom[ioAt++];
    }
    while (!word.empty() && IsSpace(word.back())) word.pop_back();
    return word;
  };
  if (iText.front() != '[') {
    std::size_t at = 0;
    vel::Expected<std::string> text = readWord(iText, at, " \t\r");
    if (!text) return text.GetStatus();
    if (at != iText.size())
      return vel::Status::BadInput("a value with blanks must be quoted: " + vel::ShortText(iText));
    value.text = std::move(*text);
    return value;
  }
  value.isList = true;
  if (iText.back() != ']') return vel::Status::BadInput("a list ends with ']'");
  const std::string_view inner = iText.substr(1, iText.size() - 2);
  if (inner.find_first_not_of(" \t\r") == std::string_view::npos) return value;
  std::size_t at = 0;
  while (true) {
    while (at < inner.size() && IsSpace(inner[at])) ++at;
    const bool quoted = at < inner.size() && inner[at] == '"';
    vel::Expected<std::string> item = readWord(inner, at, ",");
    if (!item) return item.GetStatus();
    if (!quoted && item->empty())
      return vel::Status::BadInput("empty item in the list (quote it: \"\")");
    while (at < inner.size() && IsSpace(inner[at])) ++at;
    value.items.push_back(std::move(*item));
    if (at == inner.size()) break;
    if (inner[at] != ',')
      return vel::Status::BadInput("expected ',' between the items of the list");
    ++at;
  }
  return value;
}

std::string FormatText(const std::string& iText) {
  const bool plain =
      !iText.empty() && iText[0] != '#' && iText.find_first_of(" \t\r\",[]\\") == std::string::npos;
  if (plain) return iText;
  std::string quoted = "\"";
  for (char c : iText) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FormatValue(const Value& iValue) {
  if (!iValue.isList) return FormatText(iValue.text);
  std::string text = "[";
  for (std::size_t i = 0; i < iValue.items.size(); ++i)
    text.append(i ? "," : "").append(FormatText(iValue.items[i]));
  return text + "]";
}

const char* VerbName(Verb iVerb) {
  if (iVerb == Verb::Heading) return "##";
  for (const VerbEntry& entry : kVerbs)
    if (entry.verb == iVerb) return entry.name;
  return "?";
}

std::vector<std::string> VerbNames(bool iByParticipant) {
  std::vector<std::string> names;
  for (const VerbEntry& entry : kVerbs)
    if (entry.byParticipant == iByParticipant) names.emplace_back(entry.name);
  return names;
}

bool IsParticipantVerb(Verb iVerb) {
  for (const VerbEntry& entry : kVerbs)
    if (entry.verb == iVerb) return entry.byParticipant;
  return false;
}

bool IsParticipantName(std::string_view iName) {
  if (iName == "leader") return true;
  constexpr std::string_view kObserver = "observer";
  if (!iName.starts_with(kObserver)) return false;
  const std::string_view number = iName.substr(kObserver.size());
  if (number.empty() || number[0] == '0' || number.size() > 6) return false;
  return number.find_first_not_of("0123456789") == std::string_view::npos;
}

vel::Expected<std::optional<Command>> ParseLine(std::string_view iLine) {
  vel::Expected<std::vector<Token>> tokenized = Tokenize(iLine);
  if (!tokenized) return tokenized.GetStatus();
  const std::vector<Token>& tokens = *tokenized;
  Command command;
  const std::size_t first = iLine.find_first_not_of(" \t\r");
  if (first != std::string_view::npos && iLine.substr(first).starts_with("##")) {
    std::string_view heading = iLine.substr(first + 2);
    while (!heading.empty() && IsSpace(heading.front())) heading.remove_prefix(1);
    while (!heading.empty() && IsSpace(heading.back())) heading.remove_suffix(1);
    command.verb = Verb::Heading;
    command.text = std::string(heading);
    command.args = {command.text};
    return std::optional(std::move(command));
  }
  if (tokens.empty()) return std::optional<Command>();
  command.text =
      std::string(iLine.substr(tokens.front().begin, tokens.back().end - tokens.front().begin));
  const auto refused = [](const std::string& iWhy) { return vel::Status::BadInput(iWhy); };

  const std::string& head = tokens[0].text;
  std::size_t next = 1;
  const VerbEntry* verb = FindVerb(head, false);
  if (!verb) {
    if (!IsParticipantName(head)) {
      if (tokens.size() > 1 && FindVerb(tokens[1].text, true))
        return refused(UnknownParticipant(head));
      if (const VerbEntry* own = FindVerb(head, true))
        return refused("'" + head + "' is a participant's verb (usage: " + own->usage + ")");
      return refused(UnknownVerb(head, false));
    }
    if (tokens.size() < 2) return refused("missing verb after '" + head + "'");
    verb = FindVerb(tokens[1].text, true);
    if (!verb) return refused(UnknownVerb(tokens[1].text, true));
    command.participant = head;
    next = 2;
  }
  command.verb = verb->verb;
  Arguments args(tokens, next, *verb);
  vel::Status parsed;
  switch (verb->verb) {
    case Verb::Document:
      parsed = ParseDocument(args, command);
      break;
    case Verb::Load:
      parsed = ParseLoad(args, command);
      break;
    case Verb::Set:
    case Verb::Unset:
      parsed = ParseVariable(args, command);
      break;
    case Verb::ProjectLevel:
      parsed = ParseProjectLevel(args, command);
      break;
    case Verb::Expect:
      parsed = ParseExpect(iLine, tokens, args, command);
      break;
    case Verb::List:
      parsed = ParseList(args, command);
      break;
    case Verb::Start:
    case Verb::Sync:
    case Verb::Join:
    case Verb::End:
    case Verb::Print:
    case Verb::Who:
      parsed = args.End();
      break;
    default:
      parsed = ParseParticipantVerb(args, command);
      break;
  }
  if (!parsed) return parsed;
  return std::optional(std::move(command));
}

vel::DocumentDefinition DefinitionOf(const Command& iCommand) {
  vel::DocumentDefinition definition{iCommand.args.at(0), iCommand.args.at(1), {}};
  definition.entities.assign(iCommand.args.begin() + 2, iCommand.args.end());
  return definition;
}

std::vector<vel::DocumentDefinition> DefinedDocuments(const Script& iScript) {
  std::vector<vel::DocumentDefinition> documents;
  for (const Command& command : iScript.commands)
    if (command.verb == Verb::Document) documents.push_back(DefinitionOf(command));
  return documents;
}

vel::Expected<Script> ParseScript(const std::string& iFile, std::string_view iText) {
  Script script{iFile, {}};
  // Some editors begin a UTF-8 file with a byte order mark.
  if (iText.starts_with(kByteOrderMark)) iText.remove_prefix(kByteOrderMark.size());
  int number = 0;
  for (std::size_t at = 0; at <= iText.size();) {
    const std::size_t end = std::min(iText.find('\n', at), iText.size());
    ++number;
    vel::Expected<std::optional<Command>> command = ParseLine(iText.substr(at, end - at));
    if (!command) return ScriptFailure(iFile, number, command.GetStatus().Why());
    if (*command) {
      (*command)->line = number;
      script.commands.push_back(std::move(**command));
    }
    at = end + 1;
  }
  return script;
}

vel::Expected<Script> LoadScript(const std::string& iFile) {
  const bool standardInput = iFile == "-";
  const std::string shown = standardInput ? kStandardInput : iFile;
  std::error_code error;
  if (!standardInput && std::filesystem::is_directory(iFile, error))
    return ScriptFailure(iFile, 0, "is a folder, not a script");
  const int fd = standardInput ? STDIN_FILENO : open(iFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ScriptFailure(iFile, 0, CannotBeRead(errno));
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uintmax_t>(status.st_size) > kMaxScriptBytes) {
    if (!standardInput) close(fd);
    return ScriptFailure(
        shown, 0,
        "is " + std::to_string((status.st_size + (1 << 20) - 1) >> 20) + " MiB: " + ScriptBound());
  }
  std::string text;
  const int failure = ReadAll(fd, text);
  if (!standardInput) close(fd);
  if (failure != 0) return ScriptFailure(shown, 0, CannotBeRead(failure));
  if (text.size() > kMaxScriptBytes)
    return ScriptFailure(
        shown, 0,
        "holds more than " + std::to_string(kMaxScriptBytes >> 20) + " MiB: " + ScriptBound());
  return ParseScript(shown, text);
}

}  // namespace coreview
