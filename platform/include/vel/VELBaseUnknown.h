// The root of every object of the object model: reference count, interface
// queries, meta-class, data extensions and the frame's allocator.
#pragma once

#include <cstddef>
#include <new>

#include "vel/VELGUID.h"
#include "vel/VELMetaClass.h"
#include "vel/VELTypes.h"

class VEL_EXPORT VELBaseUnknown {
 public:
  VELBaseUnknown();
  // A copy is a new object: its own count, no extensions.
  VELBaseUnknown(const VELBaseUnknown& iOther);
  VELBaseUnknown& operator=(const VELBaseUnknown& iOther);

  virtual HRESULT QueryInterface(const IID& iIID, void** oPPV);
  virtual ULONG AddRef();
  virtual ULONG Release();
  virtual ~VELBaseUnknown();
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

 protected:
  ULONG GetRefCount() const { return _refCount; }

 private:
  ULONG _refCount = 1;
  // Extensions are kept apart (objectmodel/Extensions.h): an object spends a
  // word on them only once it has some. Last, so that a derived class's small
  // fields fill the rest of the word.
  bool _hasExtensions = false;
};

// Creates a data extension through the class's CreateItself, attaches it to the
// extended object and answers it as the requested interface (one reference for
// the caller), or null.
using VELCreateItselfFunction = VELBaseUnknown* (*)();
VEL_EXPORT VELBaseUnknown* ToCreateBOA(VELBaseUnknown* iExtended, VELBaseUnknown* iSecond,
                                       VELMetaClass* iMeta, const IID& iIID,
                                       VELCreateItselfFunction iCreateItself);
