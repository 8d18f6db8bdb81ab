#include "SessionSetup.h"

#include <cstdint>
#include <limits>

#include "vel/frame/Settings.h"

namespace coreview {

using Json = nlohmann::json;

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

namespace {

using Variable = std::pair<std::string, std::optional<std::string>>;

vel::Expected<Variable> VariableFrom(const Json& iJson) {
  const auto value = iJson.is_object() ? iJson.find("value") : iJson.end();
  if (!iJson.is_object() || !iJson.contains("name") || !iJson["name"].is_string() ||
      value == iJson.end() || !(value->is_null() || value->is_string()))
    return vel::Status::BadInput("a variable is not a name and a text or null");
  return Variable{
      iJson["name"].get<std::string>(),
      value->is_null() ? std::nullopt : std::optional<std::string>(value->get<std::string>())};
}

std::optional<int> IntOf(const Json& iJson) {
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  if (iJson.is_number_unsigned())
    return iJson.get<std::uint64_t>() <= kMost ? std::optional<int>(iJson.get<int>())
                                               : std::nullopt;
  if (!iJson.is_number_integer()) return std::nullopt;
  const auto value = iJson.get<std::int64_t>();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

// The member of that name as a list, null when the record has none.
vel::Expected<const Json*> ListOf(const Json& iSetup, const char* iName) {
  if (!iSetup.contains(iName)) return nullptr;
  const Json& list = iSetup[iName];
  if (!list.is_array()) return vel::Status::BadInput(std::string("'") + iName + "' is not a list");
  return &list;
}

}  // namespace

vel::Status ApplyVariable(const Json& iJson) {
  const vel::Expected<Variable> variable = VariableFrom(iJson);
  if (!variable) return variable.GetStatus();
  vel::SetEnvironmentVariable(variable->first, variable->second);
  return vel::Status();
}

vel::Expected<NewcomerSettings> ReadSetup(const std::string& iSetup) {
  NewcomerSettings settings;
  if (iSetup.empty()) return settings;
  const Json setup = Json::parse(iSetup, nullptr, false);
  if (!setup.is_object()) return vel::Status::BadInput("it is not a JSON object");
  const vel::Expected<const Json*> variables = ListOf(setup, "variables");
  if (!variables) return variables.GetStatus();
  if (*variables)
    for (const Json& each : **variables) {
      vel::Expected<Variable> variable = VariableFrom(each);
      if (!variable) return variable.GetStatus();
      settings.variables.push_back(std::move(*variable));
    }
  if (setup.contains("projectLevel")) {
    settings.projectLevel = IntOf(setup["projectLevel"]);
    if (!settings.projectLevel)
      return vel::Status::BadInput("'projectLevel' is not a whole number");
  }
  const vel::Expected<const Json*> workshops = ListOf(setup, "workshops");
  if (!workshops) return workshops.GetStatus();
  if (*workshops)
    for (const Json& name : **workshops) {
      if (!name.is_string()) return vel::Status::BadInput("a workshop is not a name");
      settings.workshops.push_back(name.get<std::string>());
    }
  return settings;
}

void ApplySetup(const NewcomerSettings& iSettings,
                std::set<std::string, std::less<>>& ioWorkshops) {
  for (const auto& [name, value] : iSettings.variables) vel::SetEnvironmentVariable(name, value);
  if (iSettings.projectLevel) vel::SetProjectActivationLevel(*iSettings.projectLevel);
  ioWorkshops.insert(iSettings.workshops.begin(), iSettings.workshops.end());
}

}  // namespace coreview
