// The root of every object of the object model: reference count, interface
// queries, meta-class, data extensions and the frame's allocator.
#pragma once

#include <cassert>
#include <cstddef>
#include <new>

#include "vel/VELGUID.h"
#include "vel/VELMetaClass.h"
#include "vel/VELTypes.h"

namespace vel::detail {
// The objects alive, counted on the frame's thread, which makes and destroys
// them, as the reference counts are: no atomic operation for each of them.
// Inline where an object is made or goes: a list read makes thousands.
VEL_EXPORT extern long liveObjects;
}  // namespace vel::detail

class VEL_EXPORT VELBaseUnknown {
 public:
  VELBaseUnknown() { ++vel::detail::liveObjects; }
  // A copy is a new object: its own count, no extensions.
  VELBaseUnknown(const VELBaseUnknown& /*iOther*/) : VELBaseUnknown() {}
  VELBaseUnknown& operator=(const VELBaseUnknown& iOther);

  virtual HRESULT QueryInterface(const IID& iIID, void** oPPV);
  virtual ULONG AddRef() { return ++_refCount; }
  // Inline: every query answers a reference that its caller lets go at once.
  virtual ULONG Release() {
    // A release past the last reference: the object is gone already, or going.
    assert(_refCount > 0 && "released below zero");
    const ULONG count = --_refCount;
    if (count == 0) delete this;
    return count;
  }
  virtual ~VELBaseUnknown() {
    if (_hasExtensions) ReleaseExtensions();
    --vel::detail::liveObjects;
  }
  virtual VELMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* iClassName) const;

  static VELMetaClass* MetaObject();
  static const char* ClassName();

  // The frame's allocator: the nothrow form answers null when it cannot allocate.
  static void* operator new(std::size_t iSize);
  static void* operator new(std::size_t iSize, const std::nothrow_t&) noexcept;
  static void operator delete(void* iPtr) noexcept;
  static void operator delete(void* iPtr, const std::nothrow_t&) noexcept;

  // Data extensions: attached once by the object model, released with this object.
  VELBaseUnknown* FindExtension(const IID& iIID) const;
  void AttachExtension(const IID& iIID, VELBaseUnknown* iExtension);

  // Whether the object is a path element: a selection set tells its members
  // apart by it at every add, without a call.
  bool IsPathElementObject() const { return _isPathElement; }

 protected:
  // QueryInterface for an object asked for one extension at almost every
  // event (a window for its id, the frame for its command availability): that
  // extension, once attached, is held in ioHeld and answered without a search.
  // Inline, and the search apart: the held one is the common answer.
  HRESULT QueryHolding(const IID& iHeldIID, VELBaseUnknown*& ioHeld, const IID& iIID, void** oPPV) {
    // Mostly asked with the very identifier the frame holds it by.
    if (ioHeld && oPPV && (&iIID == &iHeldIID || iIID == iHeldIID)) {
      ioHeld->AddRef();
      *oPPV = ioHeld;
      return S_OK;
    }
    return QueryToHold(iHeldIID, ioHeld, iIID, oPPV);
  }

  ULONG GetRefCount() const { return _refCount; }
  // Lets go of a reference that is not the last.
  ULONG DropReference() { return --_refCount; }
  // Set by the path element's constructors.
  void MarkPathElement() { _isPathElement = true; }

 private:
  // Extensions may look at nothing of this object any more: released last to
  // first, as they were attached.
  void ReleaseExtensions();
  // QueryHolding's search, which holds the extension it finds.
  HRESULT QueryToHold(const IID& iHeldIID, VELBaseUnknown*& ioHeld, const IID& iIID, void** oPPV);

  ULONG _refCount = 1;
  // Extensions are kept apart (objectmodel/Extensions.h): an object spends a
  // word on them only once it has some. Last, so that a derived class's small
  // fields fill the rest of the word.
  bool _hasExtensions : 1 = false;
  bool _isPathElement : 1 = false;
};

// Creates a data extension through the class's CreateItself, attaches it to the
// extended object and answers it as the requested interface (one reference for
// the caller), or null.
using VELCreateItselfFunction = VELBaseUnknown* (*)();
VEL_EXPORT VELBaseUnknown* ToCreateBOA(VELBaseUnknown* iExtended, VELBaseUnknown* iSecond,
                                       VELMetaClass* iMeta, const IID& iIID,
                                       VELCreateItselfFunction iCreateItself);
