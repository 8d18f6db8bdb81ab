// The platform interfaces that the module implements or calls through queries.
#pragma once

#include "vel/VELBaseUnknown.h"
#include "vel/VELEventSubscriber.h"
#include "vel/VELTypes.h"

// VELBaseUnknown::QueryInterface stores a VELBaseUnknown pointer in its void**, and
// VELQueryInterface casts that straight to the interface type. The VELBaseUnknown part must
// therefore stay at the very start of each interface here; another base placed before it would
// shift the pointer.
class VEL_EXPORT VELIcoMessenger : public VELBaseUnknown {
 public:
  ~VELIcoMessenger() override;
  virtual const char* GetMessengerName() = 0;
  virtual VELBoolean IsMessengerActive() = 0;
  // Takes the same arguments as VELcoMessengerAdapter::HandleMessage, but the two classes are not
  // related by inheritance, so overriding one does not override the other.
  virtual HRESULT ReceiveMessage(const char* iMessage, int iLength) = 0;
  virtual HRESULT ForceSynchro() = 0;
  virtual HRESULT AddLeaderCallbacks() = 0;
  virtual HRESULT RemoveLeaderCallbacks() = 0;
  virtual void Suspend() = 0;
  virtual VELBoolean Resume() = 0;

  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

class VEL_EXPORT VELICreateInstance : public VELBaseUnknown {
 public:
  ~VELICreateInstance() override;
  virtual HRESULT CreateInstance(void** oPPV) = 0;

  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

class VEL_EXPORT VELIAfrWindowId : public VELBaseUnknown {
 public:
  ~VELIAfrWindowId() override;
  virtual void SetWindowId(int iWindowId) = 0;
  virtual int GetWindowId() = 0;

  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

// Implementations follow the frame's events, hence a subscriber.
class VEL_EXPORT VELIAfrCommandHeadersAvailability : public VELEventSubscriber {
 public:
  ~VELIAfrCommandHeadersAvailability() override;
  virtual void ApplyCommandHeadersAvailability(unsigned int iMode) = 0;

  static VELMetaClass* MetaObject();
  static const char* ClassName();
};
