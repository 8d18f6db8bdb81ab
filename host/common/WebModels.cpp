#include "WebModels.h"

#include <filesystem>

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

vel::Expected<nlohmann::json> WebModels::Store(const vel::DocumentDefinition& iDefinition) {
  if (auto stored = _stored.find(iDefinition.digest); stored != _stored.end())
    return stored->second;
  const vel::Expected<DocumentFile> read = ReadDocumentFile(iDefinition.file, iDefinition.name);
  if (!read) return read.GetStatus();
  const std::string glb = vel::step::ModelGlb(*read->model);
  const vel::Expected<std::string> sealing = vel::SealModel(_secret, _session, glb);
  if (!sealing) return sealing.GetStatus();
  const std::string& sealed = *sealing;
  const vel::Expected<std::string> sealedDigest = vel::step::Sha256Hex(sealed);
  const vel::Expected<std::string> glbDigest = vel::step::Sha256Hex(glb);
  if (!sealedDigest) return sealedDigest.GetStatus();
  if (!glbDigest) return glbDigest.GetStatus();
  // Named after what it holds, sealed: the name tells nothing of the model.
  const std::string name = *sealedDigest + ".glb.sealed";
  std::error_code error;
  std::filesystem::create_directories(_folder, error);
  if (vel::Status written = WriteTextFile((_folder / name).string(), sealed); !written)
    return vel::Status::BadInput(written.Why());
  nlohmann::json record = {{"sha256", *glbDigest}, {"file", name}};
  _stored.emplace(iDefinition.digest, record);
  return record;
}

}  // namespace coreview
