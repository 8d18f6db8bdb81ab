// Documents read from files, STEP assemblies: what the verb load, the option
// --document and coreview inspect read. What a file gives depends on its
// content only, so every participant that reads the same file, the leader or
// an observer on its own, has the same document with the same entity paths.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Review.h"
#include "Script.h"
#include "vel/frame/Document.h"

namespace vel::step {
class Model;
}

namespace coreview {

struct DocumentFile {
  vel::DocumentDefinition definition;
  std::string sha256;  // of the file's bytes
  std::size_t parts = 0;
  // External references that could not be read, one line each.
  std::vector<std::string> warnings;
  // What a 3D view draws and picks, by entity path.
  std::shared_ptr<const vel::step::Model> model;
};

// Reads iFile as named (a relative name from the working folder); iName ""
// names the document after the file. A file that cannot be read as a
// document is bad input "FILE: reason"; memory that ran out while it was
// read, a failure.
vel::Expected<DocumentFile> ReadDocumentFile(const std::filesystem::path& iFile,
                                             const std::string& iName = "");

// How a read goes, for whoever watches it: told its progress (0 to 1) and
// asked whether to stop, on the thread that reads.
struct ReadWatch {
  std::function<void(double iDone)> progress;
  std::function<bool()> cancelled;
};
// The same, watched; a read that was stopped is bad input too.
vel::Expected<DocumentFile> ReadDocumentFile(const std::filesystem::path& iFile,
                                             const std::string& iName, const ReadWatch& iWatch);

// Reads iFile as a copy of another's document: iNameOf names the document
// after the digest of the file's bytes, or refuses it saying why. Fails as
// ReadDocumentFile does.
vel::Expected<DocumentFile> ReadDocumentCopy(
    const std::filesystem::path& iFile,
    const std::function<vel::Expected<std::string>(const std::string& iDigest)>& iNameOf);

// coreview inspect: the entity tree of iFile on oOut, as an indented tree or
// as JSON; warnings on oErr. Fails as ReadDocumentFile does.
vel::Status InspectDocumentFile(const std::filesystem::path& iFile, bool iJson, std::ostream& oOut,
                                std::ostream& oErr);

// The command that --document FILE stands for.
Command LoadCommand(const std::string& iFile);

// The files that a program has read, by document name.
class DocumentFiles {
 public:
  // Carries out "load FILE [as NAME]" of the script iScript, FILE taken from
  // the script's folder: reads it and defines its document in the review,
  // warnings on oErr. iDone gets what the timeline shows of it, or BadInput
  // naming the file; the review is as it was then.
  void Load(Review& ioReview, const std::string& iScript, const Command& iCommand,
            std::ostream& oErr, const Then<std::string>& iDone);
  // A file read ahead, elsewhere (on a thread of its own, its progress shown):
  // the next load of that file under that name takes it as read.
  void ReadAhead(const std::filesystem::path& iFile, const std::string& iName, DocumentFile iRead);
  // The shapes of a document that was read from a file, or null.
  std::shared_ptr<const vel::step::Model> Model(std::string_view iDocument) const;
  // The documents read from files, in name order.
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, std::shared_ptr<const vel::step::Model>, std::less<>> _models;
  std::map<std::pair<std::filesystem::path, std::string>, DocumentFile> _readAhead;
};

}  // namespace coreview
