// The module as the frame loads it: its dictionary entries, its factories and
// its exported symbols. This binary does not link the module: it loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vel/VELFrmLayout.h"
#include "vel/run/Document.h"
#include "vel/run/ObjectModel.h"
#include "vel/run/Participant.h"

namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    objectsBefore = vel::LiveObjectCount();
    entriesBefore = vel::DictionaryEntries().size();
    std::string error;
    loaded = vel::LoadModule("VELAfrCollab", error);
    ASSERT_TRUE(loaded) << error;
  }

  void* Symbol(const char* iName) {
    void* handle = dlopen(VEL_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr);
    void* symbol = handle ? dlsym(handle, iName) : nullptr;
    if (handle) dlclose(handle);
    return symbol;
  }

  static inline long objectsBefore = 0;
  static inline std::size_t entriesBefore = 0;
  static inline bool loaded = false;
};

TEST_F(CatalogueTest, LoadingMakesTheTenEntriesInOrderAndCreatesNoObject) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"VELAfrCollabFrmWindow", "VELIcoMessenger"},
      {"VELAfrCollabFrmWindow_CreateExt", "VELICreateInstance"},
      {"VELAfrCollabSelection", "VELIcoMessenger"},
      {"VELAfrCollabSelection_CreateExt", "VELICreateInstance"},
      {"VELAfrCollabUIActivation", "VELIcoMessenger"},
      {"VELAfrCollabUIActivation_CreateExt", "VELICreateInstance"},
      {"VELAfrCollabWorkbench", "VELIcoMessenger"},
      {"VELAfrCollabWorkbench_CreateExt", "VELICreateInstance"},
      {"VELEAppFrmCommandHeadersAvailability", "VELIAfrCommandHeadersAvailability"},
      {"VELEFrmWindowId", "VELIAfrWindowId"}};
  const auto& entries = vel::DictionaryEntries();
  ASSERT_EQ(entries.size() - entriesBefore, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const vel::DictionaryEntry& entry = entries[entriesBefore + i];
    EXPECT_EQ(entry.implementation->GetClassName(), expected[i].first);
    EXPECT_EQ(entry.interface->GetClassName(), expected[i].second);
    EXPECT_STREQ(entry.implementation->GetFramework(), "AfrCollaboration");
  }
  EXPECT_STREQ(entries[entriesBefore + 1].implementation->GetExtendedName(),
               "VELAfrCollabFrmWindow");
  EXPECT_STREQ(entries[entriesBefore + 9].implementation->GetExtendedName(), "VELFrmWindow");
  EXPECT_EQ(vel::LiveObjectCount(), objectsBefore);
}

TEST_F(CatalogueTest, EveryCreateInstanceMakesANewMessengerNamedAfterItsClass) {
  vel::DocumentLibrary library;
  vel::Participant participant("leader", library);
  vel::CurrentParticipantScope scope(&participant);
  for (const char* component : {"VELAfrCollabFrmWindow", "VELAfrCollabSelection",
                                "VELAfrCollabUIActivation", "VELAfrCollabWorkbench"}) {
    VELICreateInstance* factory = vel::FindFactory(component);
    ASSERT_NE(factory, nullptr) << component;
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(&first), S_OK);
    ASSERT_EQ(factory->CreateInstance(&second), S_OK);
    EXPECT_NE(first, second);
    auto* messenger = static_cast<VELBaseUnknown*>(first);
    EXPECT_STREQ(messenger->IsA(), component);
    void* answer = nullptr;
    ASSERT_EQ(messenger->QueryInterface(IID_VELIcoMessenger, &answer), S_OK);
    auto* interface = static_cast<VELIcoMessenger*>(answer);
    EXPECT_STREQ(interface->GetMessengerName(), component);
    EXPECT_EQ(interface->GetMessengerName(), interface->GetMessengerName());
    EXPECT_TRUE(interface->IsMessengerActive());
    interface->Release();
    messenger->Release();
    static_cast<VELBaseUnknown*>(second)->Release();
    factory->Release();
  }
}

TEST_F(CatalogueTest, AMessengerComesIntoBeingOnlyThroughItsFactory) {
  using Creator = VELBaseUnknown* (*)(VELBaseUnknown*, VELBaseUnknown*);
  auto messengerTie =
      reinterpret_cast<Creator>(Symbol("CreateTIEVELIcoMessengerVELAfrCollabSelection"));
  auto factoryTie = reinterpret_cast<Creator>(
      Symbol("CreateTIEVELICreateInstanceVELAfrCollabSelection_CreateExt"));
  ASSERT_TRUE(messengerTie && factoryTie);
  VELBaseUnknown* tie = messengerTie(nullptr, nullptr);
  ASSERT_NE(tie, nullptr);
  EXPECT_EQ(tie->GetMetaObject()->GetTypeOfClass(), VELTieImplementation);
  EXPECT_EQ(vel::BringTieImplementation(tie->GetMetaObject()), nullptr);
  EXPECT_EQ(static_cast<VELIcoMessenger*>(tie)->ForceSynchro(), E_UNEXPECTED);
  tie->Release();
  VELBaseUnknown* factory = factoryTie(nullptr, nullptr);
  VELBaseUnknown* extension = vel::BringTieImplementation(factory->GetMetaObject());
  ASSERT_NE(extension, nullptr);
  EXPECT_STREQ(extension->IsA(), "VELAfrCollabSelection_CreateExt");
  extension->Release();
  factory->Release();
}

TEST_F(CatalogueTest, DataExtensionsNameThemselvesAlikeAndTheMarkerAnswersOne) {
  using Marker = int (*)();
  using Name = const char* (*)();
  auto marker = reinterpret_cast<Marker>(Symbol("MORVENT_KDZ2_INTERNAL_VELAfrCollab"));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker(), 1);
  auto windowIdName = reinterpret_cast<Name>(Symbol("_ZN15VELEFrmWindowId9ClassNameEv"));
  ASSERT_NE(windowIdName, nullptr);
  EXPECT_STREQ(windowIdName(), "VELEFrmWindowId");

  vel::DocumentLibrary library;
  library.Define({"Bracket", "Part", {"Body"}});
  vel::Participant participant("leader", library);
  vel::CurrentParticipantScope scope(&participant);
  VELFrmWindow* window = participant.Layout().OpenWindow(participant.LoadDocument("Bracket"));
  void* answer = nullptr;
  ASSERT_EQ(window->QueryInterface(IID_VELIAfrWindowId, &answer), S_OK);
  auto* id = static_cast<VELIAfrWindowId*>(answer);
  EXPECT_STREQ(id->IsA(), windowIdName());
  EXPECT_EQ(id->GetWindowId(), -1);
  id->Release();
  ASSERT_EQ(participant.Frame().QueryInterface(IID_VELIAfrCommandHeadersAvailability, &answer),
            S_OK);
  EXPECT_STREQ(static_cast<VELBaseUnknown*>(answer)->IsA(), "VELEAppFrmCommandHeadersAvailability");
  static_cast<VELBaseUnknown*>(answer)->Release();
}

// Each exported symbol as the entity it belongs to: the variants of a
// constructor or destructor are one, and type information goes with the table.
std::set<std::string> ExportedEntities() {
  std::set<std::string> entities;
  const std::string command = std::string("nm -DC --defined-only ") + VEL_MODULE_FILE;
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return entities;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe.get())) {
    std::string text(line.data());
    text.erase(text.find_last_not_of('\n') + 1);
    std::string name = text.substr(text.find(' ', text.find(' ') + 1) + 1);
    for (const char* prefix : {"typeinfo name for ", "typeinfo for "})
      if (name.rfind(prefix, 0) == 0)
        name = "vtable for " + name.substr(std::string(prefix).size());
    entities.insert(name);
  }
  return entities;
}

TEST_F(CatalogueTest, TheModuleExportsExactlyItsCatalogue) {
  std::set<std::string> expected = {
      "CreateTIEVELIcoMessengerVELAfrCollabFrmWindow",
      "CreateTIEVELIcoMessengerVELAfrCollabSelection",
      "CreateTIEVELIcoMessengerVELAfrCollabUIActivation",
      "CreateTIEVELIcoMessengerVELAfrCollabWorkbench",
      "CreateTIEVELICreateInstanceVELAfrCollabFrmWindow_CreateExt",
      "CreateTIEVELICreateInstanceVELAfrCollabSelection_CreateExt",
      "CreateTIEVELICreateInstanceVELAfrCollabUIActivation_CreateExt",
      "CreateTIEVELICreateInstanceVELAfrCollabWorkbench_CreateExt",
      "CreateBOAVELIAfrCommandHeadersAvailabilityVELEAppFrmCommandHeadersAvailability",
      "CreateBOAVELIAfrWindowIdVELEFrmWindowId",
      "MORVENT_KDZ2_INTERNAL_VELAfrCollab",
  };
  const std::string callback = "(char const*, void*, VELNotification*, void*, int)";
  for (const std::string klass : {"VELEAppFrmCommandHeadersAvailability", "VELEFrmWindowId"}) {
    for (const std::string& member :
         std::vector<std::string>{klass + "()", "~" + klass + "()", "ClassId()", "ClassName()",
                                  "CreateItself()", "MetaObject()", "GetMetaObject() const",
                                  "IsA() const", "IsAKindOf(char const*) const", "meta_object"})
      expected.insert(std::string(klass).append("::").append(member));
    expected.insert("vtable for " + klass);
  }
  expected.insert(
      "VELEAppFrmCommandHeadersAvailability::ApplyCommandHeadersAvailability(unsigned int)");
  expected.insert("VELEAppFrmCommandHeadersAvailability::OnWindowChanged" + callback);
  expected.insert("VELEAppFrmCommandHeadersAvailability::OnWorkBenchOrShopChanged" + callback);
  expected.insert("VELEFrmWindowId::GetWindowId()");
  expected.insert("VELEFrmWindowId::SetWindowId(int)");
  ASSERT_EQ(expected.size(), 38u);
  EXPECT_EQ(ExportedEntities(), expected);
}

}  // namespace
