// Memory for secrets and for the keys made of them: OpenSSL's secure heap,
// which the system leaves out of every core dump (MADV_DONTDUMP) and locks
// in memory where the limits allow (mlock), wiped when it is let go. Set up
// at its first use, it also holds the private keys that OpenSSL makes from
// then on. What holds a secret outside it (a buffer of a stream, a text
// let go) stays in a core until that memory is used again: secrets are read,
// kept and written only through what lives here.
#pragma once

#include <cstddef>
#include <string>

namespace vel {

// Throws std::bad_alloc when the heap is full.
void* AllocateSecret(std::size_t iBytes);
// Wipes iBytes at iMemory, then lets them go.
void FreeSecret(void* iMemory, std::size_t iBytes);

template <class T>
struct SecretAllocator {
  using value_type = T;
  SecretAllocator() = default;
  template <class U>
  explicit SecretAllocator(const SecretAllocator<U>&) {}
  T* allocate(std::size_t iCount) { return static_cast<T*>(AllocateSecret(iCount * sizeof(T))); }
  void deallocate(T* iMemory, std::size_t iCount) { FreeSecret(iMemory, iCount * sizeof(T)); }
  friend bool operator==(const SecretAllocator&, const SecretAllocator&) { return true; }
};

// The text of a secret: an invite, a key written out. A text shorter than 16
// bytes lives in the string itself, wherever that is: reserve first.
using SecretText = std::basic_string<char, std::char_traits<char>, SecretAllocator<char>>;

}  // namespace vel
