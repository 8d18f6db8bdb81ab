/*
 * Describes classes at run time: each meta-class points to its base, and the kind and interface
 * questions are answered by walking that chain up to null. fct_RetrieveMetaObject keeps one
 * meta-class per name in a process-wide registry, while meta-classes built directly through a
 * constructor are not entered there.
 */
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "objectmodel/Allocator.h"
#include "objectmodel/GuidOf.h"
#include "objectmodel/InternedNames.h"
#include "vel/VELMetaClass.h"

// The interface's meta-class becomes the base, so walks from here go on through the interface and
// its own bases.
VELMetaClass::VELMetaClass(const IID& iInterfaceId, const char* iInterfaceName,
                           VELMetaClass* iInterfaceMeta, VELMetaClass* iImplementationMeta,
                           ENUMTypeOfClass iKind)
    : _name(vel::detail::InternName(iInterfaceName ? iInterfaceName : "")),
      _kind(iKind),
      _base(iInterfaceMeta),
      _classId(iInterfaceId),
      _interfaceMeta(iInterfaceMeta),
      _implementationMeta(iImplementationMeta) {}

VELMetaClass::VELMetaClass(const char* iClassName, ENUMTypeOfClass iKind, VELMetaClass* iBase,
                           const char* iExtendedName, const char* iFramework, std::size_t iSize,
                           const CLSID& iClassId)
    : _name(vel::detail::InternName(iClassName)),
      _kind(iKind),
      _base(iBase),
      _extended(iExtendedName ? iExtendedName : ""),
      _framework(iFramework ? iFramework : ""),
      _size(iSize),
      _classId(iClassId) {}

VELMetaClass::~VELMetaClass() = default;

int VELMetaClass::IsAKindOf(const char* iClassName) const {
  if (!iClassName) return 0;
  // Stored names are canonical, so equal pointers settle it quickly; the text comparison serves
  // callers whose string is not interned.
  for (const VELMetaClass* meta = this; meta; meta = meta->_base)
    if (meta->_name == iClassName || std::strcmp(meta->_name, iClassName) == 0) return 1;
  return 0;
}

int VELMetaClass::IsAKindOf(const VELMetaClass* iOther) const {
  if (!iOther) return 0;
  for (const VELMetaClass* meta = this; meta; meta = meta->_base)
    if (meta == iOther) return 1;
  return 0;
}

// Compares ids rather than names, starting with this class's own id.
bool VELMetaClass::Implements(const IID& iId) const {
  for (const VELMetaClass* meta = this; meta; meta = meta->_base)
    if (meta->_classId == iId) return true;
  return false;
}

// A null result makes the new expression skip the constructor and yield null, which
// fct_RetrieveMetaObject checks for.
void* VELMetaClass::operator new(std::size_t iSize, const std::nothrow_t&) noexcept {
  return vel::detail::Allocate(iSize);
}

void* VELMetaClass::operator new(std::size_t iSize) {
  if (void* memory = vel::detail::Allocate(iSize)) return memory;
  throw std::bad_alloc();
}

void VELMetaClass::operator delete(void* iPtr) noexcept {
  vel::detail::Deallocate(iPtr);
}

namespace {

// Meta-classes live for the whole process: modules are never unloaded and
// keep pointers to them in statics.
std::map<std::string, VELMetaClass*, std::less<>>& Registry() {
  // The transparent comparator lets a lookup by C string go without building a std::string.
  static auto* registry = new std::map<std::string, VELMetaClass*, std::less<>>();
  return *registry;
}

}  // namespace

VELMetaClass* fct_RetrieveMetaObject(const char* iClassName, ENUMTypeOfClass iKind,
                                     VELMetaClass* iBaseMeta, const char* iExtendedName,
                                     const char* iFramework, std::size_t iSize) {
  if (!iClassName || !*iClassName) return nullptr;
  auto& registry = Registry();
  // The first registration of a name decides: later calls get that meta-class, and their kind,
  // base and size are ignored.
  if (auto it = registry.find(iClassName); it != registry.end()) return it->second;
  auto* meta = new (std::nothrow) VELMetaClass(iClassName, iKind, iBaseMeta, iExtendedName,
                                               iFramework, iSize, vel::detail::GuidOf(iClassName));
  if (meta) registry.emplace(iClassName, meta);
  return meta;
}
