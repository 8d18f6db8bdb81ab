// Handles that hold one reference and release it themselves: the one way to
// own a reference-counted object, and the typed query that answers one.
#pragma once

#include <cstddef>
#include <utility>

#include "vel/VELBaseUnknown.h"
#include "vel/VELGUID.h"
#include "vel/VELTypes.h"

template <class T>
class VELVar {
 public:
  VELVar() = default;
  // Takes over the reference that the caller holds.
  explicit VELVar(T* iPtr) : _ptr(iPtr) {}
  VELVar(const VELVar& iOther) : _ptr(iOther._ptr) {
    if (_ptr) _ptr->AddRef();
  }
  VELVar(VELVar&& iOther) noexcept : _ptr(std::exchange(iOther._ptr, nullptr)) {}
  VELVar& operator=(VELVar iOther) noexcept {
    std::swap(_ptr, iOther._ptr);
    return *this;
  }
  ~VELVar() {
    if (_ptr) _ptr->Release();
  }

  // A reference of its own on an object that the caller keeps holding.
  static VELVar Shared(T* iPtr) {
    if (iPtr) iPtr->AddRef();
    return VELVar(iPtr);
  }

  // Replaces the held object with one whose reference the caller hands over.
  void Attach(T* iPtr) { *this = VELVar(iPtr); }
  // Hands the reference over to the caller; the handle is empty afterwards.
  [[nodiscard]] T* Detach() { return std::exchange(_ptr, nullptr); }

  T* operator->() const { return _ptr; }
  T& operator*() const { return *_ptr; }
  T* Get() const { return _ptr; }
  explicit operator bool() const { return _ptr != nullptr; }
  bool operator!() const { return _ptr == nullptr; }
  friend bool operator==(const VELVar& iVar, std::nullptr_t) { return iVar._ptr == nullptr; }

 private:
  T* _ptr = nullptr;
};

// The object's interface iIID as a T, held by the handle; an empty handle
// when there is no object or it does not offer the interface.
template <class T>
VELVar<T> VELQueryInterface(VELBaseUnknown* iObject, const IID& iIID) {
  void* answer = nullptr;
  if (!iObject || FAILED(iObject->QueryInterface(iIID, &answer))) return VELVar<T>();
  return VELVar<T>(static_cast<T*>(answer));
}
