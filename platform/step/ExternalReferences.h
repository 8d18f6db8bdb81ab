// The external references of a STEP file, and of the files it references,
// checked before OpenCASCADE reads any of them. OpenCASCADE follows a
// reference wherever it points (an absolute path, "../") and recurses into a
// cycle until the stack runs out: only relative names that stay in the
// referencing file's folder are accepted, links resolved (a link that leads
// to a file of the folder is that file; one that leads out is refused), and a
// cycle is refused.
#pragma once

#include <STEPCAFControl_Reader.hxx>
#include <XSControl_WorkSession.hxx>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "vel/frame/Status.h"
#include "vel/step/Model.h"

namespace vel::step {

class ExternalReferences {
 public:
  // iSession holds the file iFile (absolute), loaded and not transferred;
  // in a SignalsAsFailures' life. Bad input "SHOWN: reason" for a reference
  // that is refused.
  static Expected<ExternalReferences> Check(const Handle(XSControl_WorkSession) & iSession,
                                            const std::filesystem::path& iFile,
                                            const std::string& iShown);

  // A reference whose file was not read, and the products whose shape it held.
  struct Unread {
    MissingReference reference;
    std::set<std::string> products;
  };
  // After the transfer: what could not be read, in the order the files name it.
  std::vector<Unread> UnreadAfter(const STEPCAFControl_Reader& iReader) const;

 private:
  struct Reference {
    std::string name;                // as written
    std::filesystem::path referrer;  // the file that names it
    std::filesystem::path target;    // where it is looked for
    bool exists = false;
    std::set<std::string> products;
  };
  ExternalReferences() = default;
  Status Scan(const Handle(XSControl_WorkSession) & iSession, const std::filesystem::path& iFile,
              const std::string& iShown, std::vector<std::filesystem::path>& ioChain);

  std::vector<Reference> _references;
  std::set<std::filesystem::path> _scanned;
};

}  // namespace vel::step
