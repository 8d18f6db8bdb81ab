// "list documents" and "list entities DOC": what the review's documents hold,
// as a person types it in a script.
#pragma once

#include <ostream>
#include <string>

#include "vel/frame/Document.h"

namespace coreview {

// One line a document: its name, kind and number of entities.
void ListDocuments(std::ostream& oOut, const vel::DocumentLibrary& iDocuments);
// The document's entities by their path, each after its parent; bad input
// for a document that is not defined.
vel::Status ListEntities(std::ostream& oOut, const vel::DocumentLibrary& iDocuments,
                         const std::string& iName);

}  // namespace coreview
