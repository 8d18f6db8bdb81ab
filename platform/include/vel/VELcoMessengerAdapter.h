// Base class of the collaboration messengers, as the collaboration service
// expects them.
#pragma once

#include "vel/VELEventSubscriber.h"
#include "vel/VELIBBStreamer.h"
#include "vel/VELList.h"
#include "vel/VELTypes.h"

class VELPathElement;
class VELICollabUser;
namespace vel {
class Participant;
}

// Version information of a received message; the service may fill it in.
class VEL_EXPORT VELRTCMsgVersionInfo {
 public:
  VELRTCMsgVersionInfo() = default;
  int GetVersion() const { return _version; }
  void SetVersion(int iVersion) { _version = iVersion; }

 private:
  int _version = 0;
};

class VEL_EXPORT VELcoMessengerAdapter : public VELEventSubscriber {
 public:
  VELcoMessengerAdapter();
  VELcoMessengerAdapter(const VELcoMessengerAdapter&) = delete;
  VELcoMessengerAdapter& operator=(const VELcoMessengerAdapter&) = delete;
  ~VELcoMessengerAdapter() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  virtual HRESULT Initialize();
  virtual const char* GetRTCServiceName();
  virtual HRESULT HandleMessage(const char* iMessage, int iLength);
  virtual int GetPriority();

  virtual const char* GetMessengerName() = 0;
  virtual VELBoolean IsMessengerActive() = 0;
  virtual HRESULT ForceSynchro() = 0;
  virtual HRESULT AddLeaderCallbacks() = 0;
  virtual HRESULT RemoveLeaderCallbacks() = 0;

  // Hands the bytes to the collaboration service, for every observer (null
  // user) or one participant.
  virtual HRESULT SendMessageW(const void* iBuffer, int iLength, VELICollabUser* iUser);
  virtual HRESULT SetInChanelState(int iState);
  virtual HRESULT SetOutChanelState(int iState);
  virtual void Suspend();
  virtual VELBoolean Resume();
  virtual HRESULT Flush();

  static HRESULT GetAStreamer(VELIBBStreamer_var& oStreamer);

  // Entity paths on the wire. Reading resolves the paths in the receiving
  // participant's open documents; the path elements that a list read creates
  // belong to the streamer and live until it is released.
  static HRESULT StreamIdentifiableEntityPath(VELIBBStreamer* iStreamer,
                                              const VELPathElement& iPath, int iFlags);
  static HRESULT StreamIdentifiableEntityPathList(VELIBBStreamer* iStreamer,
                                                  const VELListPtrVELPathElement& iList,
                                                  int iFlags);
  static HRESULT UnstreamIdentifiableEntityPath(VELIBBStreamer* iStreamer,
                                                VELRTCMsgVersionInfo& iVersion,
                                                VELPathElement& oPath, int iFlags);
  static HRESULT UnstreamIdentifiableEntityPathList(VELIBBStreamer* iStreamer,
                                                    VELRTCMsgVersionInfo& iVersion,
                                                    VELListPtrVELPathElement& oList, int iFlags);

  // The participant that this messenger belongs to.
  vel::Participant* Owner() const { return _owner; }

 private:
  bool _suspended = false;
  vel::Participant* _owner;
};
