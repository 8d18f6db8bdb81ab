#include "WebModels.h"

#include <filesystem>
#include <stdexcept>

#include "CheckedOutput.h"
#include "DocumentFiles.h"
#include "vel/service/ModelSeal.h"
#include "vel/step/Digest.h"
#include "vel/step/Glb.h"
#include "vel/step/Model.h"

namespace coreview {

WebModels::WebModels(std::filesystem::path iFolder, const vel::SessionSecret& iSecret,
                     std::string iSession)
    : _folder(std::move(iFolder)), _secret(iSecret), _session(std::move(iSession)) {}

nlohmann::json WebModels::Store(const vel::DocumentDefinition& iDefinition) {
  if (auto stored = _stored.find(iDefinition.digest); stored != _stored.end())
    return stored->second;
  const DocumentFile read = ReadDocumentFile(iDefinition.file, iDefinition.name);
  const std::string glb = vel::step::ModelGlb(*read.model);
  const std::string sealed = vel::SealModel(_secret, _session, glb);
  // Named after what it holds, sealed: the name tells nothing of the model.
  const std::string name = vel::step::Sha256Hex(sealed) + ".glb.sealed";
  std::error_code error;
  std::filesystem::create_directories(_folder, error);
  try {
    WriteTextFile((_folder / name).string(), sealed);
  } catch (const std::runtime_error& failure) {
    throw DocumentFileError(failure.what());
  }
  nlohmann::json record = {{"sha256", vel::step::Sha256Hex(glb)}, {"file", name}};
  _stored.emplace(iDefinition.digest, record);
  return record;
}

}  // namespace coreview
