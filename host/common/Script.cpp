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

void CheckCharacters(std::string_view iLine) {
  for (std::size_t at = 0; at < iLine.size();) {
    const auto c = static_cast<unsigned char>(iLine[at]);
    if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
      throw LineError("control character in the line");
    const std::size_t length = Utf8Length(iLine, at);
    if (length == 0) throw LineError("the line is not UTF-8 text");
    at += length;
  }
}

// A quoted part from iAt (the opening quote); answers the offset past the closing one.
std::size_t ReadQuoted(std::string_view iText, std::size_t iAt, std::string& oText) {
  for (std::size_t at = iAt + 1; at < iText.size(); ++at) {
    const char c = iText[at];
    if (c == '"') return at + 1;
    if (c == '\\' && at + 1 < iText.size() && (iText[at + 1] == '"' || iText[at + 1] == '\\')) {
      oText += iText[++at];
      continue;
    }
    oText += c;
  }
  throw LineError("unterminated quote");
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
  const Token& Peek() const { return _tokens[_next]; }
  const std::string& Take(const char* iWhat) {
    if (!More()) Fail(std::string("missing argument ") + iWhat);
    return _tokens[_next++].text;
  }
  std::vector<std::string> Rest() {
    std::vector<std::string> rest;
    while (More()) rest.push_back(_tokens[_next++].text);
    return rest;
  }
  void End() const {
    if (More()) Fail("unexpected argument " + vel::Quoted(_tokens[_next].text));
  }
  [[noreturn]] void Fail(const std::string& iReason) const {
    throw LineError(iReason + " (usage: " + _verb.usage + ")");
  }

 private:
  const std::vector<Token>& _tokens;
  std::size_t _next;
  const VerbEntry& _verb;
};

void ParseParticipantVerb(Arguments& iArgs, Command& oCommand) {
  switch (oCommand.verb) {
    case Verb::Open:
      oCommand.args.push_back(iArgs.Take("DOC"));
      while (iArgs.More()) {
        const std::string& word = iArgs.Take("");
        if (word == "private" && !oCommand.isPrivate && oCommand.windowName.empty()) {
          oCommand.isPrivate = true;
        } else if (word == "as" && oCommand.windowName.empty()) {
          oCommand.windowName = iArgs.Take("NAME after 'as'");
          if (oCommand.windowName.empty()) iArgs.Fail("empty window name");
        } else {
          iArgs.Fail("unexpected argument " + vel::Quoted(word));
        }
      }
      break;
    case Verb::Activate:
    case Verb::Close:
    case Verb::Workbench:
    case Verb::Workshop:
      oCommand.args.push_back(iArgs.Take("NAME"));
      iArgs.End();
      break;
    case Verb::Select:
    case Verb::SelectAdd:
    case Verb::SelectRemove:
      oCommand.args.push_back(iArgs.Take("PATH"));
      for (std::string& path : iArgs.Rest()) oCommand.args.push_back(std::move(path));
      break;
    case Verb::Edit:
    case Verb::ActivateCommand:
      oCommand.args.push_back(iArgs.Take("PATH"));
      iArgs.End();
      break;
    case Verb::View: {
      oCommand.args.push_back(iArgs.Take("WINDOW"));
      // The camera in its own text form, checked here so that the line is named.
      std::string camera;
      for (const std::string& word : iArgs.Rest()) camera += (camera.empty() ? "" : " ") + word;
      const vel::Expected<vel::Camera> decoded = vel::DecodeCamera(camera);
      if (!decoded) iArgs.Fail(decoded.GetStatus().Why());
      oCommand.args.push_back(vel::EncodeCamera(*decoded));
      break;
    }
    case Verb::Follow: {
      const std::string& choice = iArgs.Take("on|off|again");
      if (choice != "on" && choice != "off" && choice != "again")
        iArgs.Fail("follow takes on, off or again");
      oCommand.args.push_back(choice);
      iArgs.End();
      break;
    }
    default:  // select-clear
      iArgs.End();
      break;
  }
}

void ParseExpect(std::string_view iLine, const std::vector<Token>& iTokens, Arguments& iArgs,
                 Command& oCommand) {
  std::size_t valueToken = 0;
  const std::string& who = iArgs.Take("P");
  if (who == "inStep") {
    oCommand.field = "inStep";
    valueToken = 2;
  } else {
    if (!IsParticipantName(who)) iArgs.Fail(UnknownParticipant(who));
    oCommand.participant = who;
    oCommand.field = iArgs.Take("FIELD");
    if (std::string why = CheckField(oCommand.field); !why.empty()) iArgs.Fail(why);
    valueToken = 3;
  }
  if (iTokens.size() <= valueToken) iArgs.Fail("missing argument VALUE");
  // The value is the rest of the line as written: a list may hold blanks.
  const std::size_t begin = iTokens[valueToken].begin;
  try {
    oCommand.expected = ParseValue(iLine.substr(begin, iTokens.back().end - begin));
  } catch (const LineError& error) {
    iArgs.Fail(error.what());
  }
  // A field of true or false takes nothing else: any other word could never hold.
  if (oCommand.participant.empty() || IsBooleanField(oCommand.field)) {
    const Value& value = oCommand.expected;
    const std::vector<std::string> words = value.isList ? value.items : std::vector{value.text};
    for (const std::string& word : words)
      if (word != "true" && word != "false")
        iArgs.Fail(oCommand.field + " is true or false, not " + vel::Quoted(word));
  }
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

std::string ScriptError::Message(const std::string& iFile, int iLine, const std::string& iReason) {
  if (iFile.empty()) return iReason;
  std::string message = ShownFileName(iFile);
  if (iLine > 0) message.append(":").append(std::to_string(iLine));
  return message.append(": ").append(iReason);
}

std::vector<Token> Tokenize(std::string_view iLine) {
  CheckCharacters(iLine);
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (true) {
    while (at < iLine.size() && IsSpace(iLine[at])) ++at;
    if (at >= iLine.size() || iLine[at] == '#') break;
    Token token{"", at, at};
    while (at < iLine.size() && !IsSpace(iLine[at])) {
      if (iLine[at] == '"')
        at = ReadQuoted(iLine, at, token.text);
      else
        token.text += iLine[at++];
    }
    token.end = at;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

Value ParseValue(std::string_view iText) {
  while (!iText.empty() && IsSpace(iText.front())) iText.remove_prefix(1);
  while (!iText.empty() && IsSpace(iText.back())) iText.remove_suffix(1);
  if (iText.empty()) throw LineError("missing value");
  Value value;
  const auto readWord = [&](std::string_view iFrom, std::size_t& ioAt, std::string_view iStops) {
    std::string word;
    if (ioAt < iFrom.size() && iFrom[ioAt] == '"') {
      ioAt = ReadQuoted(iFrom, ioAt, word);
      return word;
    }
    while (ioAt < iFrom.size() && iStops.find(iFrom[ioAt]) == std::string_view::npos) {
      if (iFrom[ioAt] == '"' || iFrom[ioAt] == '[' || iFrom[ioAt] == ']')
        throw LineError(std::string("unexpected '") + iFrom[ioAt] + "' in the value");
      word += iFrom[ioAt++];
    }
    while (!word.empty() && IsSpace(word.back())) word.pop_back();
    return word;
  };
  if (iText.front() != '[') {
    std::size_t at = 0;
    value.text = readWord(iText, at, " \t\r");
    if (at != iText.size())
      throw LineError("a value with blanks must be quoted: " + vel::ShortText(iText));
    return value;
  }
  value.isList = true;
  if (iText.back() != ']') throw LineError("a list ends with ']'");
  const std::string_view inner = iText.substr(1, iText.size() - 2);
  if (inner.find_first_not_of(" \t\r") == std::string_view::npos) return value;
  std::size_t at = 0;
  while (true) {
    while (at < inner.size() && IsSpace(inner[at])) ++at;
    const bool quoted = at < inner.size() && inner[at] == '"';
    std::string item = readWord(inner, at, ",");
    if (!quoted && item.empty()) throw LineError("empty item in the list (quote it: \"\")");
    while (at < inner.size() && IsSpace(inner[at])) ++at;
    value.items.push_back(std::move(item));
    if (at == inner.size()) break;
    if (inner[at] != ',') throw LineError("expected ',' between the items of the list");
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

bool ParseLine(std::string_view iLine, Command& oCommand) {
  oCommand = Command{oCommand.line, {}, Verb::Print, {}, {}, 0, false, {}, {}, {}};
  const std::vector<Token> tokens = Tokenize(iLine);
  const std::size_t first = iLine.find_first_not_of(" \t\r");
  if (first != std::string_view::npos && iLine.substr(first).starts_with("##")) {
    std::string_view heading = iLine.substr(first + 2);
    while (!heading.empty() && IsSpace(heading.front())) heading.remove_prefix(1);
    while (!heading.empty() && IsSpace(heading.back())) heading.remove_suffix(1);
    oCommand.verb = Verb::Heading;
    oCommand.text = std::string(heading);
    oCommand.args = {oCommand.text};
    return true;
  }
  if (tokens.empty()) return false;
  oCommand.text =
      std::string(iLine.substr(tokens.front().begin, tokens.back().end - tokens.front().begin));

  const std::string& head = tokens[0].text;
  std::size_t next = 1;
  const VerbEntry* verb = FindVerb(head, false);
  if (!verb) {
    if (!IsParticipantName(head)) {
      if (tokens.size() > 1 && FindVerb(tokens[1].text, true))
        throw LineError(UnknownParticipant(head));
      if (const VerbEntry* own = FindVerb(head, true))
        throw LineError("'" + head + "' is a participant's verb (usage: " + own->usage + ")");
      throw LineError(UnknownVerb(head, false));
    }
    if (tokens.size() < 2) throw LineError("missing verb after '" + head + "'");
    verb = FindVerb(tokens[1].text, true);
    if (!verb) throw LineError(UnknownVerb(tokens[1].text, true));
    oCommand.participant = head;
    next = 2;
  }
  oCommand.verb = verb->verb;
  Arguments args(tokens, next, *verb);
  switch (verb->verb) {
    case Verb::Document: {
      vel::DocumentDefinition definition;
      definition.name = args.Take("NAME");
      definition.kind = args.Take("KIND");
      definition.entities = args.Rest();
      if (std::string why = vel::CheckDefinition(definition); !why.empty()) args.Fail(why);
      oCommand.args = {definition.name, definition.kind};
      for (std::string& entity : definition.entities) oCommand.args.push_back(std::move(entity));
      break;
    }
    case Verb::Load: {
      oCommand.args = {args.Take("FILE")};
      if (oCommand.args[0].empty()) args.Fail("empty file name");
      if (args.More()) {
        if (const std::string& word = args.Take(""); word != "as")
          args.Fail("unexpected argument '" + word + "'");
        oCommand.args.push_back(args.Take("NAME after 'as'"));
        if (std::string why = vel::CheckEntityName(oCommand.args[1]); !why.empty())
          args.Fail("document " + why);
      }
      args.End();
      break;
    }
    case Verb::Set: {
      const std::string& assignment = args.Take("VAR=VALUE");
      const auto equals = assignment.find('=');
      if (equals == std::string::npos)
        args.Fail("expected VAR=VALUE, not " + vel::Quoted(assignment));
      const std::string name = assignment.substr(0, equals);
      if (!IsVariableName(name)) args.Fail("bad variable name " + vel::Quoted(name));
      oCommand.args = {name, assignment.substr(equals + 1)};
      args.End();
      break;
    }
    case Verb::Unset: {
      const std::string& name = args.Take("VAR");
      if (!IsVariableName(name)) args.Fail("bad variable name " + vel::Quoted(name));
      oCommand.args = {name};
      args.End();
      break;
    }
    case Verb::ProjectLevel: {
      const std::string& text = args.Take("N");
      const char* end = text.data() + text.size();
      const auto [stop, error] = std::from_chars(text.data(), end, oCommand.number);
      if (error != std::errc() || stop != end || text.empty())
        args.Fail("the level is a whole number, not " + vel::Quoted(text));
      args.End();
      break;
    }
    case Verb::Expect:
      ParseExpect(iLine, tokens, args, oCommand);
      break;
    case Verb::List: {
      const std::string& what = args.Take("WHAT");
      if (what == "entities")
        oCommand.args = {what, args.Take("DOC")};
      else if (what == "documents")
        oCommand.args = {what};
      else
        args.Fail("lists documents or entities, not " + vel::Quoted(what) +
                  DidYouMean(what, {"documents", "entities"}));
      args.End();
      break;
    }
    case Verb::Start:
    case Verb::Sync:
    case Verb::Join:
    case Verb::End:
    case Verb::Print:
    case Verb::Who:
      args.End();
      break;
    default:
      ParseParticipantVerb(args, oCommand);
      break;
  }
  return true;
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

Script ParseScript(const std::string& iFile, std::string_view iText) {
  Script script{iFile, {}};
  // Some editors begin a UTF-8 file with a byte order mark.
  if (iText.starts_with(kByteOrderMark)) iText.remove_prefix(kByteOrderMark.size());
  int number = 0;
  for (std::size_t at = 0; at <= iText.size();) {
    const std::size_t end = std::min(iText.find('\n', at), iText.size());
    ++number;
    Command command;
    command.line = number;
    try {
      if (ParseLine(iText.substr(at, end - at), command))
        script.commands.push_back(std::move(command));
    } catch (const LineError& error) {
      throw ScriptError(iFile, number, error.what());
    }
    at = end + 1;
  }
  return script;
}

Script LoadScript(const std::string& iFile) {
  const bool standardInput = iFile == "-";
  const std::string shown = standardInput ? kStandardInput : iFile;
  std::error_code error;
  if (!standardInput && std::filesystem::is_directory(iFile, error))
    throw ScriptError(iFile, 0, "is a folder, not a script");
  const int fd = standardInput ? STDIN_FILENO : open(iFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ScriptError(iFile, 0, CannotBeRead(errno));
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uintmax_t>(status.st_size) > kMaxScriptBytes) {
    if (!standardInput) close(fd);
    throw ScriptError(
        shown, 0,
        "is " + std::to_string((status.st_size + (1 << 20) - 1) >> 20) + " MiB: " + ScriptBound());
  }
  std::string text;
  const int failure = ReadAll(fd, text);
  if (!standardInput) close(fd);
  if (failure != 0) throw ScriptError(shown, 0, CannotBeRead(failure));
  if (text.size() > kMaxScriptBytes)
    throw ScriptError(
        shown, 0,
        "holds more than " + std::to_string(kMaxScriptBytes >> 20) + " MiB: " + ScriptBound());
  return ParseScript(shown, text);
}

}  // namespace coreview
