// Meta-classes: what the object model knows of every class, platform or module.
#pragma once

#include <cstddef>
#include <string>

#include "vel/VELGUID.h"
#include "vel/VELTypes.h"

enum ENUMTypeOfClass {
  VELImplementation = 1,     // the main class of a component
  VELDataExtension = 2,      // an extension with fields of its own, attached to an object
  VELCodeExtension = 3,      // an extension without fields, made on first need
  VELInterface = 4,          // an interface
  VELPlatformClass = 5,      // a class of the frame itself
  VELTieImplementation = 6,  // the class of an interface object
};

class VEL_EXPORT VELMetaClass {
 public:
  // Meta-class of an interface object (kind 6), built directly by its class.
  VELMetaClass(const IID& iInterfaceId, const char* iInterfaceName, VELMetaClass* iInterfaceMeta,
               VELMetaClass* iImplementationMeta, ENUMTypeOfClass iKind);
  // Meta-class of a named class; made by fct_RetrieveMetaObject only.
  VELMetaClass(const char* iClassName, ENUMTypeOfClass iKind, VELMetaClass* iBase,
               const char* iExtendedName, const char* iFramework, std::size_t iSize,
               const CLSID& iClassId);
  VELMetaClass(const VELMetaClass&) = delete;
  VELMetaClass& operator=(const VELMetaClass&) = delete;
  ~VELMetaClass();

  // The name is interned: the same pointer for every class of that name.
  const char* GetClassName() const { return _name; }
  ENUMTypeOfClass GetTypeOfClass() const { return _kind; }
  const CLSID& GetClassId() const { return _classId; }
  VELMetaClass* GetBase() const { return _base; }
  const char* GetExtendedName() const { return _extended.c_str(); }
  const char* GetFramework() const { return _framework.c_str(); }
  std::size_t GetSize() const { return _size; }

  // Interface objects only: the interface offered and the class behind it.
  VELMetaClass* GetInterfaceMeta() const { return _interfaceMeta; }
  VELMetaClass* GetImplementationMeta() const { return _implementationMeta; }

  // True when this class, or one of its bases, has the given name.
  int IsAKindOf(const char* iClassName) const;
  int IsAKindOf(const VELMetaClass* iOther) const;
  // True when this class or one of its bases has the given id.
  bool Implements(const IID& iId) const;

  // Meta-classes are allocated through the frame's allocator, which may fail.
  static void* operator new(std::size_t iSize, const std::nothrow_t&) noexcept;
  static void* operator new(std::size_t iSize);
  static void operator delete(void* iPtr) noexcept;

 private:
  const char* _name;
  ENUMTypeOfClass _kind;
  VELMetaClass* _base = nullptr;
  std::string _extended;
  std::string _framework;
  std::size_t _size = 0;
  CLSID _classId;
  VELMetaClass* _interfaceMeta = nullptr;
  VELMetaClass* _implementationMeta = nullptr;
};

// The one meta-class of a named class in this process, made on first request.
VEL_EXPORT VELMetaClass* fct_RetrieveMetaObject(const char* iClassName, ENUMTypeOfClass iKind,
                                                VELMetaClass* iBaseMeta, const char* iExtendedName,
                                                const char* iFramework, std::size_t iSize);
