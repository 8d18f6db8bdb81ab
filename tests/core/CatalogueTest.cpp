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

#include "support/FrameFixture.h"
#include "vel/VELFrmLayout.h"
#include "vel/frame/Document.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Participant.h"
#include "vel/testing/Faults.h"

namespace {

using Creator = VELBaseUnknown* (*)(VELBaseUnknown*, VELBaseUnknown*);

class CatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    objectsBefore = vel::LiveObjectCount();
    entriesBefore = vel::DictionaryEntries().size();
    const vel::Status status = vel::LoadModule("VELAfrCollab");
    loaded = status.IsOk();
    ASSERT_TRUE(loaded) << status.Why();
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
  vel::testing::Define(library, {"Bracket", "Part", {"Body"}});
  vel::Participant participant("leader", library);
  vel::CurrentParticipantScope scope(&participant);
  VELFrmWindow* window = participant.Layout().OpenWindow(*participant.LoadDocument("Bracket"));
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

constexpr const char* kMessengers[] = {"VELAfrCollabFrmWindow", "VELAfrCollabSelection",
                                       "VELAfrCollabUIActivation", "VELAfrCollabWorkbench"};

TEST_F(CatalogueTest, EveryExtensionNamesItselfAfterItsClass) {
  for (const std::string messenger : kMessengers) {
    auto factoryTie = reinterpret_cast<Creator>(
        Symbol(("CreateTIEVELICreateInstance" + messenger + "_CreateExt").c_str()));
    ASSERT_NE(factoryTie, nullptr) << messenger;
    VELBaseUnknown* factory = factoryTie(nullptr, nullptr);
    VELBaseUnknown* extension = vel::BringTieImplementation(factory->GetMetaObject());
    ASSERT_NE(extension, nullptr) << messenger;
    EXPECT_EQ(extension->IsA(), messenger + "_CreateExt");
    EXPECT_EQ(extension->GetMetaObject()->GetTypeOfClass(), VELCodeExtension);
    EXPECT_EQ(extension->GetMetaObject()->GetExtendedName(), messenger);
    EXPECT_EQ(extension->IsAKindOf("VELBaseUnknown"), 1);
    EXPECT_EQ(extension->IsAKindOf("VELIcoMessenger"), 0);
    extension->Release();
    factory->Release();
  }

  vel::DocumentLibrary library;
  vel::testing::Define(library, {"Bracket", "Part", {"Body"}});
  vel::Participant participant("leader", library);
  vel::CurrentParticipantScope scope(&participant);
  VELFrmWindow* window = participant.Layout().OpenWindow(*participant.LoadDocument("Bracket"));
  struct DataExtension {
    VELBaseUnknown* extended;
    const IID& interface;
    const char* interfaceName;
    const char* className;  // the exported static ClassName
    const char* name;
  };
  for (const DataExtension& data :
       {DataExtension{window, IID_VELIAfrWindowId, "VELIAfrWindowId",
                      "_ZN15VELEFrmWindowId9ClassNameEv", "VELEFrmWindowId"},
        DataExtension{&participant.Frame(), IID_VELIAfrCommandHeadersAvailability,
                      "VELIAfrCommandHeadersAvailability",
                      "_ZN36VELEAppFrmCommandHeadersAvailability9ClassNameEv",
                      "VELEAppFrmCommandHeadersAvailability"}}) {
    using Name = const char* (*)();
    auto className = reinterpret_cast<Name>(Symbol(data.className));
    ASSERT_NE(className, nullptr) << data.name;
    EXPECT_STREQ(className(), data.name);
    void* answer = nullptr;
    ASSERT_EQ(data.extended->QueryInterface(data.interface, &answer), S_OK) << data.name;
    auto* extension = static_cast<VELBaseUnknown*>(answer);
    EXPECT_STREQ(extension->IsA(), data.name);
    EXPECT_EQ(extension->GetMetaObject()->GetTypeOfClass(), VELDataExtension);
    EXPECT_EQ(extension->IsAKindOf(data.interfaceName), 1) << data.name;
    extension->Release();
  }
}

TEST_F(CatalogueTest, AMessengerThatCannotBeAllocatedLeavesNullAndAnswersUnexpected) {
  vel::DocumentLibrary library;
  vel::Participant participant("leader", library);
  vel::CurrentParticipantScope scope(&participant);
  for (const char* component : kMessengers) {
    VELICreateInstance* factory = vel::FindFactory(component);
    ASSERT_NE(factory, nullptr) << component;
    // The factory extension comes into being at the first call.
    void* made = nullptr;
    ASSERT_EQ(factory->CreateInstance(&made), S_OK);
    static_cast<VELBaseUnknown*>(made)->Release();
    const long objects = vel::LiveObjectCount();
    int sentinel = 0;
    void* place = &sentinel;
    vel::faults::FailAllocation(1);
    EXPECT_EQ(factory->CreateInstance(&place), E_UNEXPECTED) << component;
    EXPECT_EQ(place, nullptr) << component;
    EXPECT_EQ(vel::LiveObjectCount(), objects);
    factory->Release();
  }
}

TEST_F(CatalogueTest, AnInterfaceObjectThatCannotBeAllocatedIsNotMade) {
  for (const std::string messenger : kMessengers) {
    for (const std::string& name : {"CreateTIEVELIcoMessenger" + messenger,
                                    "CreateTIEVELICreateInstance" + messenger + "_CreateExt"}) {
      auto creator = reinterpret_cast<Creator>(Symbol(name.c_str()));
      ASSERT_NE(creator, nullptr) << name;
      // Its meta-class is made at the first need; only the object can fail after it.
      creator(nullptr, nullptr)->Release();
      vel::faults::FailAllocation(1);
      EXPECT_EQ(creator(nullptr, nullptr), nullptr) << name;
      VELBaseUnknown* again = creator(nullptr, nullptr);
      ASSERT_NE(again, nullptr) << name;
      again->Release();
    }
  }
}

// Each test runs in a process of its own: the interface object of this class
// has not been needed yet, and its meta-class is the first thing it allocates.
TEST_F(CatalogueTest, AMetaClassThatCannotBeAllocatedIsMadeAtTheNextNeed) {
  auto creator = reinterpret_cast<Creator>(Symbol("CreateTIEVELIcoMessengerVELAfrCollabWorkbench"));
  ASSERT_NE(creator, nullptr);
  vel::faults::FailAllocation(1);
  EXPECT_EQ(creator(nullptr, nullptr), nullptr);
  VELBaseUnknown* first = creator(nullptr, nullptr);
  VELBaseUnknown* second = creator(nullptr, nullptr);
  ASSERT_TRUE(first && second);
  VELMetaClass* meta = first->GetMetaObject();
  EXPECT_EQ(second->GetMetaObject(), meta);
  EXPECT_EQ(meta->GetTypeOfClass(), VELTieImplementation);
  EXPECT_STREQ(meta->GetClassName(), "VELIcoMessenger");
  EXPECT_STREQ(meta->GetImplementationMeta()->GetClassName(), "VELAfrCollabWorkbench");
  first->Release();
  second->Release();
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

// Nothing outside the module asks for the run-time type of its classes: their
// type information stays inside. The symbols beyond the members above are
// their forms (complete and base constructors; complete, base and deleting
// destructors).
TEST_F(CatalogueTest, TheModuleExportsNoTypeInformation) {
  const std::string command = std::string("nm -D --defined-only ") + VEL_MODULE_FILE;
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  ASSERT_TRUE(pipe);
  std::array<char, 512> line{};
  int symbols = 0;
  while (fgets(line.data(), line.size(), pipe.get())) {
    const std::string text(line.data());
    ++symbols;
    EXPECT_EQ(text.find(" _ZTI"), std::string::npos) << text;
    EXPECT_EQ(text.find(" _ZTS"), std::string::npos) << text;
  }
  EXPECT_GE(symbols, 38);
}

}  // namespace
