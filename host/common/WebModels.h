// The models that a leader stores for browsers (coreview-web), which cannot
// read STEP: each shared STEP document as GLB (vel::step::ModelGlb),
// encrypted under the session's model key (vel::SealModel), in a folder that
// the page's site serves as models/. The leader's share and welcome records,
// sealed, say for each document its GLB's SHA-256 and where it is, and the
// page checks both digests (the GLB's, and the STEP file's inside it)
// before it reads anything of it.
//
// A model's file is named after the session and the STEP file's digest,
// under a key of the session (nobody without the invite can tell from it
// what it holds): a leader that starts again under its session, after a
// crash, takes the model it stored before instead of making it again. The
// leader removes the models it stored once its session is over.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vel/frame/Document.h"
#include "vel/frame/Status.h"
#include "vel/service/SessionKeys.h"

namespace coreview {

class WebModels {
 public:
  WebModels(std::filesystem::path iFolder, const vel::SessionSecret& iSecret, std::string iSession);
  WebModels(const WebModels&) = delete;
  WebModels& operator=(const WebModels&) = delete;
  // Removes the files it stored or took again: no browser needs them once
  // the session is over.
  ~WebModels();

  // The record of the model of a document read from a file: {"sha256": the
  // GLB's, "file": its name in the folder}, made and stored the first time
  // its content is asked for, unless the folder holds it already for this
  // session; or bad input naming the file that cannot be read or written, or a
  // failure to seal it.
  vel::Expected<nlohmann::json> Store(const vel::DocumentDefinition& iDefinition);

 private:
  // The file of the model of a STEP file of that digest, in this session.
  std::string FileName(const std::string& iDigest) const;
  // The GLB in the file, when it is this session's model of that STEP file.
  std::optional<std::string> Stored(const std::filesystem::path& iFile,
                                    const std::string& iDigest) const;

  std::filesystem::path _folder;
  vel::SessionSecret _secret;
  std::string _session;
  std::map<std::string, nlohmann::json, std::less<>> _stored;  // by the file's digest
};

}  // namespace coreview
