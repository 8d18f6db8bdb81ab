#include "WebModels.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CheckedOutput.h"
#include "DocumentFiles.h"
#include "vel/service/ModelSeal.h"
#include "vel/step/Digest.h"
#include "vel/step/Glb.h"
#include "vel/step/Model.h"

namespace coreview {
namespace {

// The JSON chunk of a GLB, or null for bytes that are none.
nlohmann::json GlbJson(const std::string& iGlb) {
  const auto word = [&iGlb](std::size_t iAt) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(iGlb[iAt + i])) << (8 * i);
    return value;
  };
  constexpr std::uint32_t kMagic = 0x46546c67;  // "glTF"
  constexpr std::uint32_t kJson = 0x4e4f534a;   // "JSON"
  if (iGlb.size() < 20 || word(0) != kMagic || word(4) != 2 || word(8) != iGlb.size() ||
      word(16) != kJson || word(12) > iGlb.size() - 20)
    return nullptr;
  return nlohmann::json::parse(iGlb.substr(20, word(12)), nullptr, false);
}

// Whole or not at all, for a browser that fetches it meanwhile: written
// beside it, then put in its place; or bad input naming the file.
vel::Status WriteWhole(const std::filesystem::path& iFile, const std::string& iBytes) {
  std::filesystem::path partial = iFile;
  partial += ".part";
  std::error_code error;
  if (vel::Status written = WriteTextFile(partial.string(), iBytes); !written) {
    std::filesystem::remove(partial, error);
    return vel::Status::BadInput(written.Why());
  }
  std::filesystem::rename(partial, iFile, error);
  if (!error) return {};
  const std::string cause = error.message();
  std::filesystem::remove(partial, error);
  return vel::Status::BadInput(iFile.string() + ": cannot be written (" + cause + ")");
}

}  // namespace

WebModels::WebModels(std::filesystem::path iFolder, const vel::SessionSecret& iSecret,
                     std::string iSession)
    : _folder(std::move(iFolder)), _secret(iSecret), _session(std::move(iSession)) {}

WebModels::~WebModels() {
  for (const auto& [digest, record] : _stored) {
    std::error_code error;
    std::filesystem::remove(_folder / record.at("file").get<std::string>(), error);
  }
}

std::string WebModels::FileName(const std::string& iDigest) const {
  const vel::FrameKey names{vel::SessionPurposeKey(_secret, "model names", _session)};
  const vel::Mac mac = vel::ComputeMac(names, iDigest);
  std::string name;
  for (const std::uint8_t byte : mac) {
    constexpr char kHex[] = "0123456789abcdef";
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name + ".glb.sealed";
}

std::optional<std::string> WebModels::Stored(const std::filesystem::path& iFile,
                                             const std::string& iDigest) const {
  std::ifstream in(iFile, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string sealed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  vel::Expected<std::string> glb = vel::OpenModel(_secret, _session, sealed);
  if (!glb) return std::nullopt;
  const nlohmann::json gltf = GlbJson(*glb);
  const nlohmann::json* digest = gltf.is_object() ? &gltf : nullptr;
  for (const char* key : {"asset", "extras", "sha256"})
    digest = digest && digest->is_object() && digest->contains(key) ? &(*digest)[key] : nullptr;
  if (!digest || *digest != iDigest) return std::nullopt;
  return std::move(*glb);
}

vel::Expected<nlohmann::json> WebModels::Store(const vel::DocumentDefinition& iDefinition) {
  if (auto stored = _stored.find(iDefinition.digest); stored != _stored.end())
    return stored->second;
  const std::string name = FileName(iDefinition.digest);
  const std::filesystem::path file = _folder / name;
  std::optional<std::string> glb = Stored(file, iDefinition.digest);
  if (!glb) {
    const vel::Expected<DocumentFile> read = ReadDocumentFile(iDefinition.file, iDefinition.name);
    if (!read) return read.GetStatus();
    glb = vel::step::ModelGlb(*read->model);
    const vel::Expected<std::string> sealed = vel::SealModel(_secret, _session, *glb);
    if (!sealed) return sealed.GetStatus();
    std::error_code error;
    std::filesystem::create_directories(_folder, error);
    if (vel::Status written = WriteWhole(file, *sealed); !written) return written;
  }
  const vel::Expected<std::string> glbDigest = vel::step::Sha256Hex(*glb);
  if (!glbDigest) return glbDigest.GetStatus();
  nlohmann::json record = {{"sha256", *glbDigest}, {"file", name}};
  _stored.emplace(iDefinition.digest, record);
  return record;
}

}  // namespace coreview
