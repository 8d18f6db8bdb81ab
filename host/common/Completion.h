// What the shell offers to complete the word being typed: verbs,
// participants, document names, windows, entity paths, fields and flags,
// from the words before it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "State.h"
#include "vel/frame/Document.h"

namespace coreview {

class Completer {
 public:
  // The words beginning with iWord that may stand after iBefore (the line
  // up to iWord), sorted. An entity path that goes deeper is offered with
  // and without its closing "/"; a document as "DOC/".
  std::vector<std::string> Candidates(std::string_view iBefore, std::string_view iWord,
                                      const std::vector<ParticipantState>& iParticipants,
                                      const vel::DocumentLibrary& iDocuments);
  // Whether the word after iBefore names a file (load FILE), which the
  // shell completes from the file system.
  static bool NamesAFile(std::string_view iBefore);

 private:
  std::vector<std::string> Paths(std::string_view iWord, const ParticipantState& iParticipant,
                                 const vel::DocumentLibrary& iDocuments);

  // Documents built from their definitions, which do not change once made.
  std::map<std::string, std::unique_ptr<vel::Document>, std::less<>> _documents;
};

}  // namespace coreview
