// coreview inspect: the entity tree of a STEP file.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DocumentFiles.h"
#include "vel/step/EntityNames.h"
#include "vel/step/Model.h"

namespace coreview {
namespace {

using Json = nlohmann::ordered_json;
using vel::step::ModelEntity;

std::string Hex(const Quantity_Color& iColour) {
  const auto channel = [](double iValue) {
    return static_cast<int>(std::lround(std::clamp(iValue, 0.0, 1.0) * 255));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(iColour.Red()),
                channel(iColour.Green()), channel(iColour.Blue()));
  return text;
}

Json EntityJson(const vel::step::Model& iModel, const ModelEntity& iEntity) {
  Json entity = {{"path", iEntity.path},
                 {"name", iEntity.name},
                 {"product", iEntity.product},
                 {"kind", vel::step::KindName(iEntity.kind)}};
  if (iEntity.colour) entity["colour"] = Hex(*iEntity.colour);
  if (!iEntity.missingFile.empty()) entity["missing"] = iEntity.missingFile;
  Json children = Json::array();
  for (std::size_t child : iEntity.children)
    children.push_back(EntityJson(iModel, iModel.Entities()[child]));
  entity["children"] = std::move(children);
  return entity;
}

void PrintTree(std::ostream& oOut, const vel::step::Model& iModel, const ModelEntity& iEntity,
               std::size_t iDepth) {
  oOut << std::string(2 * iDepth, ' ') << iEntity.name << "  " << vel::step::KindName(iEntity.kind)
       << " \"" << vel::step::Printable(iEntity.product) << "\"";
  if (iEntity.colour) oOut << " " << Hex(*iEntity.colour);
  if (!iEntity.missingFile.empty())
    oOut << " (missing: " << vel::step::Printable(iEntity.missingFile) << ")";
  oOut << "\n";
  for (std::size_t child : iEntity.children)
    PrintTree(oOut, iModel, iModel.Entities()[child], iDepth + 1);
}

}  // namespace

vel::Status InspectDocumentFile(const std::filesystem::path& iFile, bool iJson, std::ostream& oOut,
                                std::ostream& oErr) {
  const vel::Expected<DocumentFile> read = ReadDocumentFile(iFile);
  if (!read) return read.GetStatus();
  const DocumentFile& file = *read;
  const vel::step::Model& model = *file.model;
  for (const std::string& warning : file.warnings) oErr << warning << "\n";
  if (iJson) {
    Json children = Json::array();
    for (std::size_t root : model.Roots())
      children.push_back(EntityJson(model, model.Entities()[root]));
    Json missing = Json::array();
    for (const vel::step::MissingReference& reference : model.MissingReferences())
      missing.push_back({{"file", reference.file}, {"reason", reference.reason}});
    const Json document = {{"document", model.DocumentName()},
                           {"file", iFile.string()},
                           {"sha256", model.Sha256()},
                           {"entities", model.Entities().size()},
                           {"parts", file.parts},
                           {"missing", std::move(missing)},
                           {"children", std::move(children)}};
    oOut << document.dump(1, ' ', false, Json::error_handler_t::replace) << "\n";
    return vel::Status();
  }
  oOut << "document " << model.DocumentName() << " (" << model.Entities().size() << " entities, "
       << file.parts << " of them parts), sha256 " << model.Sha256() << "\n";
  for (std::size_t root : model.Roots()) PrintTree(oOut, model, model.Entities()[root], 1);
  return vel::Status();
}

}  // namespace coreview
