#include "SessionSetup.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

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

namespace {

std::pair<std::string, std::optional<std::string>> VariableFrom(const Json& iJson) {
  const auto value = iJson.is_object() ? iJson.find("value") : iJson.end();
  if (!iJson.is_object() || !iJson.contains("name") || !iJson["name"].is_string() ||
      value == iJson.end() || !(value->is_null() || value->is_string()))
    throw std::invalid_argument("a variable is not a name and a text or null");
  return {iJson["name"].get<std::string>(),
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

// The member of that name, when the record has one, as a list.
const Json* ListOf(const Json& iSetup, const char* iName) {
  if (!iSetup.contains(iName)) return nullptr;
  const Json& list = iSetup[iName];
  if (!list.is_array()) throw std::invalid_argument(std::string("'") + iName + "' is not a list");
  return &list;
}

}  // namespace

void ApplyVariable(const Json& iJson) {
  const auto [name, value] = VariableFrom(iJson);
  vel::SetEnvironmentVariable(name, value);
}

NewcomerSettings ReadSetup(const std::string& iSetup) {
  NewcomerSettings settings;
  if (iSetup.empty()) return settings;
  const Json setup = Json::parse(iSetup, nullptr, false);
  if (!setup.is_object()) throw std::invalid_argument("it is not a JSON object");
  if (const Json* variables = ListOf(setup, "variables"))
    for (const Json& variable : *variables) settings.variables.push_back(VariableFrom(variable));
  if (setup.contains("projectLevel")) {
    settings.projectLevel = IntOf(setup["projectLevel"]);
    if (!settings.projectLevel) throw std::invalid_argument("'projectLevel' is not a whole number");
  }
  if (const Json* workshops = ListOf(setup, "workshops"))
    for (const Json& name : *workshops) {
      if (!name.is_string()) throw std::invalid_argument("a workshop is not a name");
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
