// What every messenger of the module shares: its name, its activity, its
// transaction flag with the refusal of the leader callbacks while it is
// raised, and the gate of its enable switch.
#pragma once

#include "core/VELAfrCollabMeta.h"
#include "core/VELAfrCollabSwitch.h"
#include "core/VELAfrCollabTrace.h"
#include "vel/VELcoMessengerAdapter.h"

// Raises a messenger's transaction flag for its life: the messenger's own
// callbacks refuse what the frame raises meanwhile.
class VELAfrCollabTransaction {
 public:
  explicit VELAfrCollabTransaction(VELBoolean& ioPending) : _pending(ioPending) {
    _pending = VELTrue;
  }
  VELAfrCollabTransaction(const VELAfrCollabTransaction&) = delete;
  VELAfrCollabTransaction& operator=(const VELAfrCollabTransaction&) = delete;
  ~VELAfrCollabTransaction() { _pending = VELFalse; }

 private:
  VELBoolean& _pending;
};

// Messenger: the messenger class itself, whose name is worked out once.
template <class Messenger>
class VELAfrCollabMessenger : public VELcoMessengerAdapter {
 public:
  VELAfrCollabMessenger(const VELAfrCollabMessenger&) = delete;
  VELAfrCollabMessenger& operator=(const VELAfrCollabMessenger&) = delete;

  // The class name as IsA gives it, worked out on the first call.
  const char* GetMessengerName() override {
    static VELAfrCollabNameCache cache;
    return cache.Get(*this);
  }
  VELBoolean IsMessengerActive() override { return VELTrue; }

 protected:
  VELAfrCollabMessenger() = default;
  ~VELAfrCollabMessenger() override = default;

  // A callback entered while a message is applied: "ERROR transaction
  // pending", and no exit line.
  bool RefusedWhileApplying(VELAfrCollabTraceScope& ioTrace) const {
    if (!_TransactionPending) return false;
    VELAfrCollabTraceLine("ERROR transaction pending");
    ioTrace.SkipExit();
    return true;
  }

  VELBoolean _TransactionPending = VELFalse;
};
