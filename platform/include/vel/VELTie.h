// Services behind the interface objects (TIE) that put an interface in front of
// an implementation object.
#pragma once

#include "vel/VELBaseUnknown.h"
#include "vel/VELMetaClass.h"
#include "vel/VELTypes.h"
#include "vel/VELVar.h"

// What the object model records once per interface-object class.
struct VELTieClassInfo;

// Makes the implementation object of an interface object whose implementation
// comes into being on first need (code extensions); null when it cannot.
using VELTieImplementationCreator = VELBaseUnknown* (*)();

// Records the implementation and the second object in the interface object's
// places. iHoldsImplementation 1: the interface object keeps a reference on its
// implementation. Answers the class record to hand to the next construction of
// the same class (iPrevious, null the first time) and to Tie_StackCtx.
VEL_EXPORT VELTieClassInfo* Tie_Construct(
    VELBaseUnknown* iTie, VELMetaClass* iTieMeta, VELBaseUnknown** ioImplementationPlace,
    int iHoldsImplementation, VELBaseUnknown* iImplementation, const CLSID& iImplementationClassId,
    ENUMTypeOfClass iImplementationKind, VELTieClassInfo* iPrevious,
    VELTieImplementationCreator iCreator, VELBaseUnknown* iSecond, VELBaseUnknown** ioSecondPlace);

VEL_EXPORT ULONG Tie_AddRef(VELBaseUnknown* iImplementation, ENUMTypeOfClass iKind, ULONG& ioCount);

// Answers whether the interface object is still needed after the release.
VEL_EXPORT bool Tie_Release(VELBaseUnknown* iImplementation, ENUMTypeOfClass iKind, ULONG& ioCount);

// iDelegate 1: interfaces that the interface object does not offer itself are
// asked of the implementation.
VEL_EXPORT HRESULT Tie_Query(VELBaseUnknown* iTie, VELBaseUnknown* iImplementation,
                             VELBaseUnknown* iSecond, VELMetaClass* iTieMeta, int iDelegate,
                             const IID& iIID, void** oPPV);

VEL_EXPORT void Tie_Destruct(VELBaseUnknown* iTie, VELBaseUnknown** ioImplementationPlace,
                             ENUMTypeOfClass iKind, ULONG& iCount);

// The call context of a forwarded operation: answers the object to call,
// bringing a code extension into being when it does not exist yet.
class VEL_EXPORT Tie_StackCtx {
 public:
  Tie_StackCtx() = default;
  Tie_StackCtx(const Tie_StackCtx&) = delete;
  Tie_StackCtx& operator=(const Tie_StackCtx&) = delete;
  ~Tie_StackCtx();

  VELBaseUnknown* Run(VELTieClassInfo* iInfo, VELBaseUnknown** ioImplementationPlace);
  void End();

 private:
  VELVar<VELBaseUnknown> _target;  // alive for the call, whatever the call does
};
