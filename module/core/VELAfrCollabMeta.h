// Meta-classes of the module's classes, and the class-name cache that each
// messenger keeps for GetMessengerName.
#pragma once

#include <cstddef>

#include "vel/VELBaseUnknown.h"
#include "vel/VELMetaClass.h"

// Passed with every meta-class lookup that goes through VELAfrCollabRetrieveMeta, so all classes
// using that helper register under the same framework name.
inline constexpr const char* VELAfrCollabFramework = "AfrCollaboration";

// Adds the framework name to a lookup and passes everything else through. iExtendedName is the
// class that an extension extends, for example the messenger's name for its factory extension.
// iSize is the sizeof of the class described, which must therefore be complete where this is
// called.
inline VELMetaClass* VELAfrCollabRetrieveMeta(const char* iClassName, ENUMTypeOfClass iKind,
                                              VELMetaClass* iBaseMeta, const char* iExtendedName,
                                              std::size_t iSize) {
  return fct_RetrieveMetaObject(iClassName, iKind, iBaseMeta, iExtendedName, VELAfrCollabFramework,
                                iSize);
}

// The class name as the object's IsA gives it, worked out on the first call.
class VELAfrCollabNameCache {
 public:
  const char* Get(const VELBaseUnknown& iObject) {
    // A separate flag marks the cache as filled, so a null name is remembered too instead of being
    // asked for again on each call.
    if (!_stored) {
      // Only the pointer is kept, so the string must outlive the cache. In GetMessengerName the
      // cache is a function static, shared by all instances of one messenger class: the first
      // object asked supplies the name for the rest.
      _name = iObject.IsA();
      _stored = true;
    }
    return _name;
  }

 private:
  const char* _name = nullptr;
  bool _stored = false;
};

// The accessors that every class of the module has, over its MetaObject.
#define VELAfrCollabDeclareAccessors                    \
 public:                                                \
  VELMetaClass* GetMetaObject() const override;         \
  const char* IsA() const override;                     \
  int IsAKindOf(const char* iClassName) const override; \
  static VELMetaClass* MetaObject();                    \
  static const char* ClassName();

// Every accessor goes through the class's own MetaObject, so whichever is called first triggers
// the lookup and no initialization call is needed. ClassName serves callers that have no object,
// while IsA answers the same name through a virtual call. MetaObject itself is left to the two
// macros that use this one, since they store the result differently.
#define VELAfrCollabImplementAccessors(Class)          \
  const char* Class::ClassName() {                     \
    return MetaObject()->GetClassName();               \
  }                                                    \
  VELMetaClass* Class::GetMetaObject() const {         \
    return MetaObject();                               \
  }                                                    \
  const char* Class::IsA() const {                     \
    return MetaObject()->GetClassName();               \
  }                                                    \
  int Class::IsAKindOf(const char* iClassName) const { \
    return MetaObject()->IsAKindOf(iClassName);        \
  }

// Inside a class of the module: its meta-class accessors.
#define VELAfrCollabDeclareClass VELAfrCollabDeclareAccessors

// Beside it, in its source: every accessor goes through one cached lookup.
#define VELAfrCollabImplementClass(Class, Kind, BaseClass, ExtendedName)     \
  VELMetaClass* Class::MetaObject() {                                        \
    static VELMetaClass* const meta = VELAfrCollabRetrieveMeta(              \
        #Class, Kind, BaseClass::MetaObject(), ExtendedName, sizeof(Class)); \
    return meta;                                                             \
  }                                                                          \
  VELAfrCollabImplementAccessors(Class)

// The exported data extensions keep their meta-class in the static member
// meta_object and offer its class id and CreateItself.
#define VELAfrCollabDeclareDataExtension \
  VELAfrCollabDeclareAccessors           \
  static const CLSID& ClassId();         \
  static VELBaseUnknown* CreateItself(); \
                                         \
 private:                                \
  static VELMetaClass* meta_object;

// Defines the static member and fills it on the first call to MetaObject. A lookup that gives null
// is tried again at the next call, whereas the function static in VELAfrCollabImplementClass keeps
// its first result for good. The interface's meta-class serves as the base, and #Class turns the
// class name into the string that is registered. CreateItself answers null when memory runs out,
// and the source that uses the macro must include <new>.
#define VELAfrCollabImplementDataExtension(Class, Interface, ExtendedName)                      \
  VELMetaClass* Class::meta_object = nullptr;                                                   \
  VELMetaClass* Class::MetaObject() {                                                           \
    if (!meta_object)                                                                           \
      meta_object = VELAfrCollabRetrieveMeta(#Class, VELDataExtension, Interface::MetaObject(), \
                                             ExtendedName, sizeof(Class));                      \
    return meta_object;                                                                         \
  }                                                                                             \
  const CLSID& Class::ClassId() {                                                               \
    return MetaObject()->GetClassId();                                                          \
  }                                                                                             \
  VELBaseUnknown* Class::CreateItself() {                                                       \
    return new (std::nothrow) Class();                                                          \
  }                                                                                             \
  VELAfrCollabImplementAccessors(Class)
