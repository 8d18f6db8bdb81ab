#include "vel/VELTie.h"

#include <map>
#include <new>
#include <utility>

#include "vel/frame/ObjectModel.h"

struct VELTieClassInfo {
  VELTieImplementationCreator creator;
  CLSID implementationClassId;
  ENUMTypeOfClass implementationKind;
  bool holdsImplementation;
};

namespace {

// The record of each interface-object class, by its meta-class.
std::map<const VELMetaClass*, VELTieClassInfo*>& Records() {
  static auto* records = new std::map<const VELMetaClass*, VELTieClassInfo*>();
  return *records;
}

}  // namespace

VELBaseUnknown* vel::BringTieImplementation(const VELMetaClass* iTieMeta) {
  auto it = Records().find(iTieMeta);
  if (it == Records().end() || !it->second->creator) return nullptr;
  return it->second->creator();
}

VELTieClassInfo* Tie_Construct(VELBaseUnknown* /*iTie*/, VELMetaClass* iTieMeta,
                               VELBaseUnknown** ioImplementationPlace, int iHoldsImplementation,
                               VELBaseUnknown* iImplementation, const CLSID& iImplementationClassId,
                               ENUMTypeOfClass iImplementationKind, VELTieClassInfo* iPrevious,
                               VELTieImplementationCreator iCreator, VELBaseUnknown* iSecond,
                               VELBaseUnknown** ioSecondPlace) {
  // One record per interface-object class, kept by that class for the process.
  VELTieClassInfo* info = iPrevious;
  if (!info)
    info = new (std::nothrow) VELTieClassInfo{iCreator, iImplementationClassId, iImplementationKind,
                                              iHoldsImplementation == 1};
  if (info && iTieMeta) Records().emplace(iTieMeta, info);
  if (ioImplementationPlace) {
    *ioImplementationPlace = iImplementation;
    if (iImplementation && iHoldsImplementation == 1) iImplementation->AddRef();
  }
  if (ioSecondPlace) *ioSecondPlace = iSecond;
  return info;
}

ULONG Tie_AddRef(VELBaseUnknown* /*iImplementation*/, ENUMTypeOfClass /*iKind*/, ULONG& ioCount) {
  return ++ioCount;
}

bool Tie_Release(VELBaseUnknown* /*iImplementation*/, ENUMTypeOfClass /*iKind*/, ULONG& ioCount) {
  if (ioCount > 0) --ioCount;
  return ioCount > 0;
}

HRESULT Tie_Query(VELBaseUnknown* iTie, VELBaseUnknown* iImplementation,
                  VELBaseUnknown* /*iSecond*/, VELMetaClass* iTieMeta, int iDelegate,
                  const IID& iIID, void** oPPV) {
  if (!oPPV) return E_INVALIDARG;
  *oPPV = nullptr;
  if (iIID == IID_VELBaseUnknown || (iTieMeta && iTieMeta->Implements(iIID))) {
    iTie->AddRef();
    *oPPV = iTie;
    return S_OK;
  }
  if (iDelegate == 1 && iImplementation) return iImplementation->QueryInterface(iIID, oPPV);
  return E_NOINTERFACE;
}

void Tie_Destruct(VELBaseUnknown* /*iTie*/, VELBaseUnknown** ioImplementationPlace,
                  ENUMTypeOfClass /*iKind*/, ULONG& /*iCount*/) {
  // The implementation reference is the interface object's: taken at
  // construction, or the code extension it brought into being.
  if (ioImplementationPlace && *ioImplementationPlace) {
    VELBaseUnknown* implementation = *ioImplementationPlace;
    *ioImplementationPlace = nullptr;
    implementation->Release();
  }
}

Tie_StackCtx::~Tie_StackCtx() {
  End();
}

VELBaseUnknown* Tie_StackCtx::Run(VELTieClassInfo* iInfo, VELBaseUnknown** ioImplementationPlace) {
  End();
  if (!ioImplementationPlace) return nullptr;
  if (!*ioImplementationPlace && iInfo && iInfo->creator) *ioImplementationPlace = iInfo->creator();
  _target = VELVar<VELBaseUnknown>::Shared(*ioImplementationPlace);
  return _target.Get();
}

void Tie_StackCtx::End() {
  _target = {};
}
