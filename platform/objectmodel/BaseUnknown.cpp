#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "objectmodel/Allocator.h"
#include "objectmodel/Dictionary.h"
#include "objectmodel/Extensions.h"
#include "vel/VELBaseUnknown.h"
#include "vel/VELVar.h"
#include "vel/frame/ObjectModel.h"

long vel::detail::liveObjects = 0;
long vel::detail::parkedObjects = 0;

long vel::LiveObjectCount() {
  return detail::liveObjects - detail::parkedObjects;
}

// An object keeps its own reference count and extensions.
// cppcheck-suppress operatorEqVarError
VELBaseUnknown& VELBaseUnknown::operator=(const VELBaseUnknown&) {
  return *this;
}

void VELBaseUnknown::ReleaseExtensions() {
  vel::detail::Extensions extensions = vel::detail::TakeExtensions(this);
  while (!extensions.empty()) extensions.pop_back();
}

VELMetaClass* VELBaseUnknown::MetaObject() {
  static VELMetaClass* const meta =
      fct_RetrieveMetaObject("VELBaseUnknown", VELPlatformClass, nullptr, "VELNull", "VELPlatform",
                             sizeof(VELBaseUnknown));
  return meta;
}

const char* VELBaseUnknown::ClassName() {
  return MetaObject()->GetClassName();
}

VELMetaClass* VELBaseUnknown::GetMetaObject() const {
  return MetaObject();
}

const char* VELBaseUnknown::IsA() const {
  VELMetaClass* meta = GetMetaObject();
  return meta ? meta->GetClassName() : "";
}

int VELBaseUnknown::IsAKindOf(const char* iClassName) const {
  VELMetaClass* meta = GetMetaObject();
  return meta ? meta->IsAKindOf(iClassName) : 0;
}

HRESULT VELBaseUnknown::QueryInterface(const IID& iIID, void** oPPV) {
  if (!oPPV) return E_INVALIDARG;
  *oPPV = nullptr;
  // Extensions first: they are what the frame's objects are asked for most,
  // and an extension is only ever made for an interface its object lacks.
  if (VELBaseUnknown* extension = FindExtension(iIID)) {
    extension->AddRef();
    *oPPV = extension;
    return S_OK;
  }
  VELMetaClass* meta = GetMetaObject();
  if (iIID == IID_VELBaseUnknown || (meta && meta->Implements(iIID))) {
    AddRef();
    *oPPV = this;
    return S_OK;
  }
  if (!meta) return E_NOINTERFACE;
  for (const vel::DictionaryEntry& entry : vel::DictionaryEntries()) {
    if (!entry.interface || entry.interface->GetClassId() != iIID || !entry.creator) continue;
    const ENUMTypeOfClass kind = entry.implementation->GetTypeOfClass();
    const bool extendsMe =
        kind == VELDataExtension && meta->IsAKindOf(entry.implementation->GetExtendedName());
    const bool implementsMe = kind == VELImplementation && meta->IsAKindOf(entry.implementation);
    if (!extendsMe && !implementsMe) continue;
    VELBaseUnknown* answer = entry.creator(this, nullptr);
    if (!answer) return E_OUTOFMEMORY;
    *oPPV = answer;
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT VELBaseUnknown::QueryToHold(const IID& iHeldIID, VELBaseUnknown*& ioHeld, const IID& iIID,
                                    void** oPPV) {
  const HRESULT result = VELBaseUnknown::QueryInterface(iIID, oPPV);
  // Extensions stay until their object goes: the one found can be held.
  if (result == S_OK && !ioHeld && iIID == iHeldIID) ioHeld = FindExtension(iIID);
  return result;
}

VELBaseUnknown* VELBaseUnknown::FindExtension(const IID& iIID) const {
  if (!_hasExtensions) return nullptr;
  for (const auto& [iid, extension] : *vel::detail::FindExtensions(this))
    if (iid == iIID) return extension.Get();
  return nullptr;
}

void VELBaseUnknown::AttachExtension(const IID& iIID, VELBaseUnknown* iExtension) {
  VELVar<VELBaseUnknown> extension(iExtension);
  vel::detail::MakeExtensions(this).emplace_back(iIID, std::move(extension));
  _hasExtensions = true;
}

void* VELBaseUnknown::operator new(std::size_t iSize) {
  if (void* memory = vel::detail::Allocate(iSize)) return memory;
  throw std::bad_alloc();
}

void* VELBaseUnknown::operator new(std::size_t iSize, const std::nothrow_t&) noexcept {
  return vel::detail::Allocate(iSize);
}

void VELBaseUnknown::operator delete(void* iPtr) noexcept {
  vel::detail::Deallocate(iPtr);
}

void VELBaseUnknown::operator delete(void* iPtr, const std::nothrow_t&) noexcept {
  vel::detail::Deallocate(iPtr);
}

VELBaseUnknown* ToCreateBOA(VELBaseUnknown* iExtended, VELBaseUnknown* /*iSecond*/,
                            VELMetaClass* iMeta, const IID& iIID,
                            VELCreateItselfFunction iCreateItself) {
  if (!iExtended || !iMeta || !iCreateItself) return nullptr;
  if (VELBaseUnknown* existing = iExtended->FindExtension(iIID)) {
    existing->AddRef();
    return existing;
  }
  VELBaseUnknown* extension = iCreateItself();
  if (!extension) return nullptr;
  iExtended->AttachExtension(iIID, extension);  // the extended object keeps this reference
  extension->AddRef();                          // and the caller gets one
  return extension;
}
