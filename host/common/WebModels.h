// The models that a leader stores for browsers (coreview-web), which cannot
// read STEP: each shared STEP document as GLB (vel::step::ModelGlb),
// encrypted under the session's model key (vel::SealModel), in a folder that
// the page's site serves as models/. The leader's share and welcome records,
// sealed, say for each document its GLB's SHA-256 and where it is, and the
// page checks both digests (the GLB's, and the STEP file's inside it)
// before it reads anything of it.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "vel/frame/Document.h"
#include "vel/service/SessionKeys.h"

namespace coreview {

class WebModels {
 public:
  WebModels(std::filesystem::path iFolder, const vel::SessionSecret& iSecret, std::string iSession);

  // The record of the model of a document read from a file: {"sha256": the
  // GLB's, "file": its name in the folder}, made and stored the first time
  // its content is asked for. Throws DocumentFileError.
  nlohmann::json Store(const vel::DocumentDefinition& iDefinition);

 private:
  std::filesystem::path _folder;
  vel::SessionSecret _secret;
  std::string _session;
  std::map<std::string, nlohmann::json, std::less<>> _stored;  // by the file's digest
};

}  // namespace coreview
