// Meta-class accessors of the platform's own classes and interfaces.
#pragma once

#include "vel/VELMetaClass.h"

// Defines Class::MetaObject, Class::ClassName and Class::GetMetaObject.
#define VEL_DEFINE_PLATFORM_CLASS(Class, Base)                                                  \
  VELMetaClass* Class::MetaObject() {                                                           \
    static VELMetaClass* const meta = fct_RetrieveMetaObject(                                   \
        #Class, VELPlatformClass, Base::MetaObject(), "VELNull", "VELPlatform", sizeof(Class)); \
    return meta;                                                                                \
  }                                                                                             \
  const char* Class::ClassName() {                                                              \
    return MetaObject()->GetClassName();                                                        \
  }                                                                                             \
  VELMetaClass* Class::GetMetaObject() const {                                                  \
    return MetaObject();                                                                        \
  }

// Defines Interface::MetaObject and Interface::ClassName; the interface's id is
// its meta-class's class id.
#define VEL_DEFINE_PLATFORM_INTERFACE(Interface)                                                  \
  VELMetaClass* Interface::MetaObject() {                                                         \
    static VELMetaClass* const meta =                                                             \
        fct_RetrieveMetaObject(#Interface, VELInterface, VELBaseUnknown::MetaObject(), "VELNull", \
                               "VELPlatform", sizeof(Interface));                                 \
    return meta;                                                                                  \
  }                                                                                               \
  const char* Interface::ClassName() {                                                            \
    return MetaObject()->GetClassName();                                                          \
  }
