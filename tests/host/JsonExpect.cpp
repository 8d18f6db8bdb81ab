// json_expect ACTUAL EXPECTED: every member that EXPECTED gives must be in
// ACTUAL with the same value; lists must have the same length, element by
// element. Members that EXPECTED leaves out (message counts) are not looked at.
// Exit status 0 when they match, 1 when not (each difference on a line), 2
// when a file cannot be read as JSON.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

bool Load(const char* iFile, Json& oJson) {
  std::ifstream in(iFile);
  if (!in) {
    std::cerr << iFile << ": cannot be read\n";
    return false;
  }
  try {
    oJson = Json::parse(in);
  } catch (const Json::exception& error) {
    std::cerr << iFile << ": " << error.what() << "\n";
    return false;
  }
  return true;
}

int Compare(const Json& iActual, const Json& iExpected, const std::string& iWhere) {
  int differences = 0;
  const auto differ = [&](const std::string& iWhat) {
    std::cout << (iWhere.empty() ? "/" : iWhere) << ": " << iWhat << "\n";
    ++differences;
  };
  if (iExpected.is_object()) {
    if (!iActual.is_object()) {
      differ("expected an object, got " + iActual.dump());
      return differences;
    }
    const std::string parent = iWhere + "/";
    for (const auto& [key, value] : iExpected.items()) {
      if (!iActual.contains(key))
        differ("missing member " + Json(key).dump());
      else
        differences += Compare(iActual[key], value, parent + key);
    }
  } else if (iExpected.is_array()) {
    if (!iActual.is_array() || iActual.size() != iExpected.size()) {
      differ("expected " + iExpected.dump() + ", got " + iActual.dump());
      return differences;
    }
    const std::string parent = iWhere + "/";
    for (std::size_t i = 0; i < iExpected.size(); ++i)
      differences += Compare(iActual[i], iExpected[i], parent + std::to_string(i));
  } else if (iActual != iExpected) {
    differ("expected " + iExpected.dump() + ", got " + iActual.dump());
  }
  return differences;
}

int Main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: json_expect ACTUAL EXPECTED\n";
    return 2;
  }
  Json actual;
  Json expected;
  if (!Load(argv[1], actual) || !Load(argv[2], expected)) return 2;
  return Compare(actual, expected, "") == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::fputs("json_expect: ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
    return 2;
  }
}
