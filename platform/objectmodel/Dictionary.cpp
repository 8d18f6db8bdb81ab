/*
 * Collects pairs of implementation and interface meta-classes with their creator functions as
 * VELFillDictionary objects are constructed, and searches them for instance factories.
 * CreateMessenger follows the whole chain: it finds a component's factory, has it make an object
 * and asks that object for its messenger interface. A search sees just the entries made so far, so
 * a component has to be registered before it is looked up.
 */
#include "objectmodel/Dictionary.h"

#include <algorithm>
#include <cstring>

#include "vel/VELDictionary.h"
#include "vel/VELVar.h"

namespace vel {

namespace detail {
// Built on the first call, so a registration made during static initialisation finds the vector
// ready, whatever the order of the sources.
std::vector<DictionaryEntry>& MutableDictionary() {
  // Entries made by a module at load live as long as the process.
  static auto* entries = new std::vector<DictionaryEntry>();
  return *entries;
}
}  // namespace detail

const std::vector<DictionaryEntry>& DictionaryEntries() {
  return detail::MutableDictionary();
}

namespace {

// A null iComponent matches the factory of any component. The null checks come first because the
// later conditions call through these pointers.
bool IsFactoryOf(const DictionaryEntry& iEntry, const char* iComponent) {
  return iEntry.implementation && iEntry.interface && iEntry.creator &&
         iEntry.implementation->GetTypeOfClass() == VELCodeExtension &&
         iEntry.interface->GetClassId() == IID_VELICreateInstance &&
         (!iComponent || std::strcmp(iEntry.implementation->GetExtendedName(), iComponent) == 0);
}

}  // namespace

// The first match in registration order wins; a later factory for the same component is not
// reached.
VELICreateInstance* FindFactory(const std::string& iComponent) {
  for (const DictionaryEntry& entry : DictionaryEntries())
    if (IsFactoryOf(entry, iComponent.c_str()))
      return static_cast<VELICreateInstance*>(entry.creator(nullptr, nullptr));
  return nullptr;
}

// Names come in registration order, and a component registered twice is listed twice.
std::vector<std::string> ComponentsWithFactory() {
  std::vector<std::string> components;
  for (const DictionaryEntry& entry : DictionaryEntries())
    if (IsFactoryOf(entry, nullptr))
      components.emplace_back(entry.implementation->GetExtendedName());
  return components;
}

VELIcoMessenger* CreateMessenger(const std::string& iComponent) {
  const VELVar<VELICreateInstance> factory(FindFactory(iComponent));
  if (!factory) return nullptr;
  void* created = nullptr;
  if (FAILED(factory->CreateInstance(&created)) || !created) return nullptr;
  // The interface object holds the messenger from now on.
  const VELVar<VELBaseUnknown> messenger(static_cast<VELBaseUnknown*>(created));
  // Detach passes the queried reference to the caller, who has to release it.
  return VELQueryInterface<VELIcoMessenger>(messenger.Get(), IID_VELIcoMessenger).Detach();
}

}  // namespace vel

VELFillDictionary::VELFillDictionary(VELMetaClass* iImplementationMeta,
                                     VELMetaClass* iInterfaceMeta, VELCreatorFunction iCreator,
                                     void* /*iReserved*/, int iActive) {
  // An entry without a creator is still stored; IsFactoryOf passes over it.
  if (iActive != 1 || !iImplementationMeta || !iInterfaceMeta) return;
  vel::detail::MutableDictionary().push_back({iImplementationMeta, iInterfaceMeta, iCreator});
}
