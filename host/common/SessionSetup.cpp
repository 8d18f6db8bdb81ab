#include "SessionSetup.h"

#include "vel/frame/Settings.h"

namespace coreview {

using Json = nlohmann::json;

vel::DocumentLibrary& WithSamples(vel::DocumentLibrary& ioLibrary) {
  ioLibrary.LoadDirectory(vel::ResourceDirectory() / "documents");
  return ioLibrary;
}

Json DocumentJson(const vel::DocumentDefinition& iDefinition) {
  return {
      {"name", iDefinition.name}, {"kind", iDefinition.kind}, {"entities", iDefinition.entities}};
}

Json FileJson(const vel::DocumentDefinition& iDefinition) {
  return {{"name", iDefinition.name}, {"digest", iDefinition.digest}, {"file", iDefinition.file}};
}

vel::DocumentDefinition DocumentFrom(const Json& iJson) {
  vel::DocumentDefinition definition;
  iJson.at("name").get_to(definition.name);
  iJson.at("kind").get_to(definition.kind);
  iJson.at("entities").get_to(definition.entities);
  return definition;
}

Json VariableJson(const std::string& iName, const std::optional<std::string>& iValue) {
  return {{"name", iName}, {"value", iValue ? Json(*iValue) : Json(nullptr)}};
}

void ApplyVariable(const Json& iJson) {
  const Json& value = iJson.at("value");
  vel::SetEnvironmentVariable(
      iJson.at("name").get<std::string>(),
      value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>()));
}

}  // namespace coreview
