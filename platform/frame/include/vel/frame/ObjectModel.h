// The object model as the frame and its collaboration service use it: the
// dictionary, component creation, module loading, and object counts.
#pragma once

#include <string>
#include <vector>

#include "vel/VELDictionary.h"
#include "vel/VELInterfaces.h"
#include "vel/frame/Status.h"

namespace vel {

struct DictionaryEntry {
  VELMetaClass* implementation;
  VELMetaClass* interface;
  VELCreatorFunction creator;
};

// In the order the entries were made.
const std::vector<DictionaryEntry>& DictionaryEntries();

// The factory of a component ("VELAfrCollabSelection"), with one reference for
// the caller, or null when no loaded module offers it.
VELICreateInstance* FindFactory(const std::string& iComponent);
// The components that have a factory, in dictionary order.
std::vector<std::string> ComponentsWithFactory();

// Creates a messenger as the collaboration service does: its factory's
// CreateInstance, then its VELIcoMessenger (one reference for the caller).
// The messenger object itself lives as long as that interface.
VELIcoMessenger* CreateMessenger(const std::string& iComponent);

// What the object model brings into being as the implementation of an
// interface object of that class (kind 6) that has none: a new object with one
// reference for the caller, or null.
VELBaseUnknown* BringTieImplementation(const VELMetaClass* iTieMeta);

// Loads lib<name>.so from the module folder (next to the platform library)
// or the loader's search path; fails saying why. Modules are never unloaded.
Status LoadModule(const std::string& iName);

// Objects of the object model alive in the process.
long LiveObjectCount();

// Whether the text is a canonical name: class and event names are kept once
// each, for the life of the process, and never change. Two views of the
// start of one canonical text with one length are the same name.
bool IsCanonicalName(const char* iText);

}  // namespace vel
