// What the leader of a distributed review hands its observers so that they
// hold what it holds: the documents defined, the switches set, the project
// level and the workshops, as JSON.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/frame/Document.h"
#include "vel/frame/Status.h"

namespace coreview {

nlohmann::json DocumentJson(const vel::DocumentDefinition& iDefinition);
// A document read from a file: which file, and its content's digest. Never
// the content: each participant reads its own copy.
nlohmann::json FileJson(const vel::DocumentDefinition& iDefinition);
// Throws nlohmann errors when a member is missing or of another type.
vel::DocumentDefinition DocumentFrom(const nlohmann::json& iJson);

nlohmann::json VariableJson(const std::string& iName, const std::optional<std::string>& iValue);
// Sets (or unsets) the variable that VariableJson describes; bad input for
// anything else.
vel::Status ApplyVariable(const nlohmann::json& iJson);

// The settings a newcomer takes, as the leader's setup record gives them.
struct NewcomerSettings {
  std::vector<std::pair<std::string, std::optional<std::string>>> variables;
  std::optional<int> projectLevel;
  std::vector<std::string> workshops;
};
// The record read whole, or bad input saying what in it is wrong. An empty
// record sets nothing.
vel::Expected<NewcomerSettings> ReadSetup(const std::string& iSetup);
void ApplySetup(const NewcomerSettings& iSettings, std::set<std::string, std::less<>>& ioWorkshops);

}  // namespace coreview
