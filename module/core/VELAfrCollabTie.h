// Interface objects (TIE) that put VELIcoMessenger in front of a messenger and
// VELICreateInstance in front of its factory extension, and the factory
// extensions themselves.
#pragma once

#include <new>
#include <string>

#include "core/VELAfrCollabMeta.h"
#include "vel/VELInterfaces.h"
#include "vel/VELTie.h"

// The state and services every interface object shares.
template <class Interface, class Implementation>
class VELAfrCollabTieBase : public Interface {
 public:
  VELAfrCollabTieBase(const VELAfrCollabTieBase&) = delete;
  VELAfrCollabTieBase& operator=(const VELAfrCollabTieBase&) = delete;

  // The query goes through the tie's own meta-class as well as both held pointers, so it can
  // concern the implementation and not just this interface.
  HRESULT QueryInterface(const IID& iIID, void** oPPV) override {
    return Tie_Query(this, _implementation, _second, TieMeta(), 1, iIID, oPPV);
  }
  ULONG AddRef() override { return Tie_AddRef(_implementation, Kind(), _count); }
  ULONG Release() override {
    const bool stillNeeded = Tie_Release(_implementation, Kind(), _count);
    // The count is copied before delete this, because it is a member of the object about to
    // disappear.
    const ULONG count = _count;
    if (!stillNeeded) delete this;
    return count;
  }
  // Takes the address of the implementation pointer, not its value, so the object model can work
  // on the field itself.
  ~VELAfrCollabTieBase() override { Tie_Destruct(this, &_implementation, Kind(), _count); }
  VELMetaClass* GetMetaObject() const override { return TieMeta(); }

  // The kind-6 meta-class, built once; retried at the next need when it could
  // not be allocated.
  static VELMetaClass* TieMeta() {
    // Combines the interface's class id and name with the meta-classes of both sides. There is one
    // per pairing of interface and implementation, shared by all its ties.
    if (!_meta)
      _meta = new (std::nothrow)
          VELMetaClass(Interface::MetaObject()->GetClassId(), Interface::ClassName(),
                       Interface::MetaObject(), Implementation::MetaObject(), VELTieImplementation);
    return _meta;
  }

 protected:
  VELAfrCollabTieBase() = default;

  // The object model's tie functions need to know what sort of class stands behind the interface.
  // The answer comes from the implementation, for example a code extension for a messenger's
  // factory.
  static ENUMTypeOfClass Kind() { return Implementation::MetaObject()->GetTypeOfClass(); }

  // Makes the interface object for the implementation; null when it cannot.
  template <class Tie>
  static VELBaseUnknown* Make(VELBaseUnknown* iImplementation, VELBaseUnknown* iSecond,
                              VELTieImplementationCreator iCreator) {
    // Checked before the tie is allocated, so a failure here leaves nothing to clean up.
    VELMetaClass* meta = TieMeta();
    if (!meta) return nullptr;
    auto* tie = new (std::nothrow) Tie();
    if (!tie) return nullptr;
    VELMetaClass* implementationMeta = Implementation::MetaObject();
    // Tie_Construct receives the addresses of both pointer fields so that it can fill them in. The
    // class information it answers is stored and passed back in for the next tie of the same
    // pairing; the first call passes null.
    _info = Tie_Construct(tie, meta, &tie->_implementation, 1, iImplementation,
                          implementationMeta->GetClassId(), implementationMeta->GetTypeOfClass(),
                          _info, iCreator, iSecond, &tie->_second);
    return tie;
  }

  VELBaseUnknown* _implementation = nullptr;
  VELBaseUnknown* _second = nullptr;
  // Starts at 1, so the creator's reference is already counted before anyone calls AddRef.
  ULONG _count = 1;
  // Shared by all ties of one pairing, and also read by TIEVELICreateInstance when it looks for
  // its target.
  static inline VELTieClassInfo* _info = nullptr;

 private:
  static inline VELMetaClass* _meta = nullptr;
};

// Forwards each call to the messenger it holds. Without one, the calls still return: the name is
// null, the flags are VELFalse, results are E_UNEXPECTED and Suspend does nothing.
template <class Messenger>
class TIEVELIcoMessenger final : public VELAfrCollabTieBase<VELIcoMessenger, Messenger> {
  using Base = VELAfrCollabTieBase<VELIcoMessenger, Messenger>;
  // Base::Make constructs the tie, and the constructor is private so that Create stays the only
  // way to get one.
  friend Base;

 public:
  static VELBaseUnknown* Create(VELBaseUnknown* iImplementation, VELBaseUnknown* iSecond) {
    return Base::template Make<TIEVELIcoMessenger>(iImplementation, iSecond, &NoMessenger);
  }

  const char* GetMessengerName() override { return Held() ? Held()->GetMessengerName() : nullptr; }
  VELBoolean IsMessengerActive() override {
    return Held() ? Held()->IsMessengerActive() : VELFalse;
  }
  HRESULT ReceiveMessage(const char* iMessage, int iLength) override {
    return Held() ? Held()->ReceiveMessage(iMessage, iLength) : E_UNEXPECTED;
  }
  HRESULT ForceSynchro() override { return Held() ? Held()->ForceSynchro() : E_UNEXPECTED; }
  HRESULT AddLeaderCallbacks() override {
    return Held() ? Held()->AddLeaderCallbacks() : E_UNEXPECTED;
  }
  HRESULT RemoveLeaderCallbacks() override {
    return Held() ? Held()->RemoveLeaderCallbacks() : E_UNEXPECTED;
  }
  void Suspend() override {
    if (Held()) Held()->Suspend();
  }
  VELBoolean Resume() override { return Held() ? Held()->Resume() : VELFalse; }

 private:
  TIEVELIcoMessenger() = default;
  // The cast is unchecked. It relies on the dictionary entry pairing this creator with the same
  // Messenger class, so the two must be changed together.
  Messenger* Held() const { return static_cast<Messenger*>(this->_implementation); }
  // A messenger comes into being only through its factory.
  static VELBaseUnknown* NoMessenger() { return nullptr; }
};

// Unlike the messenger tie, this one supplies a creator that can make its implementation, so it
// asks a call context for the target instead of reading the held pointer.
template <class Factory>
class TIEVELICreateInstance final : public VELAfrCollabTieBase<VELICreateInstance, Factory> {
  using Base = VELAfrCollabTieBase<VELICreateInstance, Factory>;
  friend Base;

 public:
  static VELBaseUnknown* Create(VELBaseUnknown* iImplementation, VELBaseUnknown* iSecond) {
    return Base::template Make<TIEVELICreateInstance>(iImplementation, iSecond, &NewFactory);
  }

  HRESULT CreateInstance(void** oPPV) override {
    Tie_StackCtx context;
    // Run takes the shared class information and the address of the held pointer, and answers the
    // object to call, or null when there is none.
    VELBaseUnknown* target = context.Run(Base::_info, &this->_implementation);
    if (!target) return E_UNEXPECTED;
    const HRESULT rc = static_cast<Factory*>(target)->CreateInstance(oPPV);
    // Ends the context only after the factory has returned, so that it covers the whole call; the
    // result is saved first for that reason.
    context.End();
    return rc;
  }

 private:
  TIEVELICreateInstance() = default;
  static VELBaseUnknown* NewFactory() { return new (std::nothrow) Factory(); }
};

// The factory extension of a messenger component: a code extension without
// fields whose CreateInstance makes a new messenger on every call.
template <class Messenger>
class VELAfrCollabCreateExt final : public VELBaseUnknown {
 public:
  VELAfrCollabCreateExt() = default;
  ~VELAfrCollabCreateExt() override = default;
  VELAfrCollabCreateExt(const VELAfrCollabCreateExt&) = delete;
  VELAfrCollabCreateExt& operator=(const VELAfrCollabCreateExt&) = delete;

  VELMetaClass* GetMetaObject() const override { return MetaObject(); }
  const char* IsA() const override { return MetaObject()->GetClassName(); }
  int IsAKindOf(const char* iClassName) const override {
    return MetaObject()->IsAKindOf(iClassName);
  }

  static VELMetaClass* MetaObject() {
    // Built before the meta-class, whose initializer reads it, and static so that the characters
    // passed to the lookup stay valid afterwards. VELAfrCollabSelection, for example, gives
    // VELAfrCollabSelection_CreateExt.
    static const std::string name = std::string(Messenger::ClassName()) + "_CreateExt";
    static VELMetaClass* const meta =
        VELAfrCollabRetrieveMeta(name.c_str(), VELCodeExtension, VELBaseUnknown::MetaObject(),
                                 Messenger::ClassName(), sizeof(VELAfrCollabCreateExt));
    return meta;
  }

  // A null oPPV is refused before anything is allocated. If the allocation fails, *oPPV is set to
  // null and the result is E_UNEXPECTED, so the caller never reads a stale pointer.
  HRESULT CreateInstance(void** oPPV) {
    if (!oPPV) return E_INVALIDARG;
    // The new messenger is stored as a VELBaseUnknown pointer, and the receiver must read it back
    // as that type, since a void pointer carries no base-class adjustment. No pointer is kept
    // here, so the object is the caller's from then on.
    auto* messenger = new (std::nothrow) Messenger();
    *oPPV = messenger ? static_cast<VELBaseUnknown*>(messenger) : nullptr;
    return messenger ? S_OK : E_UNEXPECTED;
  }
};
