#include "Completion.h"

#include <algorithm>
#include <sstream>

#include "Script.h"

namespace coreview {
namespace {

const ParticipantState* FindParticipant(const std::vector<ParticipantState>& iParticipants,
                                        std::string_view iName) {
  for (const ParticipantState& participant : iParticipants)
    if (participant.name == iName) return &participant;
  return nullptr;
}

std::vector<std::string> Names(const std::vector<ParticipantState>& iParticipants) {
  std::vector<std::string> names;
  names.reserve(iParticipants.size());
  for (const ParticipantState& participant : iParticipants) names.push_back(participant.name);
  return names;
}

}  // namespace

std::vector<std::string> Completer::Paths(std::string_view iWord,
                                          const ParticipantState& iParticipant,
                                          const vel::DocumentLibrary& iDocuments) {
  // A user selects and edits in the document of the current window.
  const WindowState* window = iParticipant.Current();
  if (!window) return {};
  const std::size_t slash = iWord.rfind('/');
  if (slash == std::string_view::npos) return {window->document + "/"};
  auto loaded = _documents.find(window->document);
  if (loaded == _documents.end()) {
    const vel::DocumentDefinition* definition = iDocuments.Find(window->document);
    if (!definition) return {};
    loaded =
        _documents.emplace(window->document, std::make_unique<vel::Document>(*definition)).first;
  }
  const std::string_view parentPath = iWord.substr(0, slash);
  const vel::Entity* parent = loaded->second->Resolve(parentPath);
  if (!parent) return {};
  std::vector<std::string> paths;
  for (const vel::Entity* child : parent->Children()) {
    std::string path = std::string(parentPath) + "/" + child->Name();
    if (!child->Children().empty()) paths.push_back(path + "/");
    paths.push_back(std::move(path));
  }
  return paths;
}

bool Completer::NamesAFile(std::string_view iBefore) {
  std::istringstream split{std::string(iBefore)};
  std::vector<std::string> words;
  for (std::string word; split >> word;) words.push_back(word);
  return words.size() == 1 && words[0] == "load";
}

std::vector<std::string> Completer::Candidates(std::string_view iBefore, std::string_view iWord,
                                               const std::vector<ParticipantState>& iParticipants,
                                               const vel::DocumentLibrary& iDocuments) {
  std::vector<std::string> words;
  std::istringstream split{std::string(iBefore)};
  for (std::string word; split >> word;) words.push_back(word);
  const std::size_t count = words.size();
  std::vector<std::string> offered;
  const auto offer = [&offered](std::vector<std::string> iMore) {
    offered.insert(offered.end(), std::make_move_iterator(iMore.begin()),
                   std::make_move_iterator(iMore.end()));
  };
  const ParticipantState* participant =
      count > 0 ? FindParticipant(iParticipants, words[0]) : nullptr;
  if (count == 0) {
    offer(VerbNames(false));
    offer(Names(iParticipants));
    offer({"help", "quit"});
  } else if (participant && count == 1) {
    offer(VerbNames(true));
  } else if (participant) {
    const std::string& verb = words[1];
    if (verb == "open" && count == 2) {
      offer(iDocuments.Names());
    } else if (verb == "open" && count >= 3) {
      if (count == 3) offer({"private", "as"});
      if (count == 4 && words[3] == "private") offer({"as"});
    } else if ((verb == "activate" || verb == "close") && count == 2) {
      for (const WindowState& window : participant->windows) offered.push_back(window.name);
    } else if ((verb.starts_with("select") && verb != "select-clear") ||
               ((verb == "edit" || verb == "activate-command") && count == 2)) {
      offer(Paths(iWord, *participant, iDocuments));
    }
  } else if (words[0] == "expect") {
    if (count == 1) {
      offer(Names(iParticipants));
      offer({"inStep"});
    } else if ((count == 2 && words[1] == "inStep") || (count == 3 && IsBooleanField(words[2]))) {
      offer({"true", "false"});
    } else if (count == 2 && FindParticipant(iParticipants, words[1])) {
      offer(FieldNames());
    }
  } else if (words[0] == "list") {
    if (count == 1) offer({"documents", "entities"});
    if (count == 2 && words[1] == "entities") offer(iDocuments.Names());
  }
  std::erase_if(offered, [iWord](const std::string& iCandidate) {
    return !std::string_view(iCandidate).starts_with(iWord);
  });
  std::sort(offered.begin(), offered.end());
  offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
  return offered;
}

}  // namespace coreview
