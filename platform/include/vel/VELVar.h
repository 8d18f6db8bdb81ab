// Handles that hold one reference and release it themselves.
#pragma once

#include <utility>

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

  // Replaces the held object with one whose reference the caller hands over.
  void Attach(T* iPtr) { *this = VELVar(iPtr); }

  T* operator->() const { return _ptr; }
  T& operator*() const { return *_ptr; }
  T* Get() const { return _ptr; }
  explicit operator bool() const { return _ptr != nullptr; }
  bool operator!() const { return _ptr == nullptr; }
  friend bool operator==(const VELVar& iVar, std::nullptr_t) { return iVar._ptr == nullptr; }

 private:
  T* _ptr = nullptr;
};
